#pragma once
// SHA-256 digests and Ed25519 signatures of exports, over libsodium. The export's key pair lives
// in the player's home as keys/export.key (mode 0600): only its public half ever leaves it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovira::signing {

// A running SHA-256 of bytes handed in pieces.
class Sha256 {
  public:
    Sha256();
    void Add(const void* bytes, std::size_t count);
    std::uint64_t Size() const { return size_; }
    // Lowercase hex of the digest of everything added; ends the running digest.
    std::string Finish();

  private:
    alignas(64) std::array<unsigned char, 128> state_{};  // crypto_hash_sha256_state
    std::uint64_t size_ = 0;
};

// The digest and size of a whole local file; nullopt when it cannot be read.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;
};
std::optional<FileDigest> DigestFile(const std::string& path);

struct PublicKey {
    std::array<unsigned char, 32> bytes{};
    bool operator==(const PublicKey&) const = default;
};

// The key's SHA-256 in sixteen groups of four hex digits: what a recipient compares by phone.
std::string Fingerprint(const PublicKey& key);
// "tovira-ed25519 BASE64\n", the form of export.pub and of a pinned key.
std::string PublicKeyText(const PublicKey& key);
std::optional<PublicKey> ParsePublicKey(std::string_view text);

// True when `signatureText` (as Sign writes it) is the key's signature of `message`.
bool Verify(const PublicKey& key, std::string_view message, std::string_view signatureText);

class SigningKey {
  public:
    static constexpr const char* kRelativePath = "keys/export.key";
    // The key of `home`, made there on first use. nullopt with `error` set when it can neither
    // be read nor made.
    static std::optional<SigningKey> OpenOrCreate(const std::string& home, std::string& error);
    SigningKey(const SigningKey& other) = default;
    SigningKey& operator=(const SigningKey&) = default;
    ~SigningKey();

    PublicKey Public() const;
    // The detached signature of `message` as one base64 line.
    std::string Sign(std::string_view message) const;

  private:
    SigningKey() = default;
    std::array<unsigned char, 64> secret_{};
};

}  // namespace tovira::signing
