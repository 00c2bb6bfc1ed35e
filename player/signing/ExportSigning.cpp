/*
 * Hashes files, signs and checks messages through libsodium, and keeps the signing key in a file
 * under the home folder. Outside code gets its first SigningKey from OpenOrCreate, which reads the
 * stored key or makes one; Public and Sign then work from the secret it holds. Ready has to
 * succeed before keys are made or signatures checked. PublicKeyText and Sign write base64 that
 * ParsePublicKey and Verify take back through FromBase64.
 */
#include "signing/ExportSigning.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tovira::signing {
namespace {

// The header sets aside 128 raw bytes for the hash state; a larger library state must stop the
// build, not run past them.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_SECRETKEYBYTES == 64);

constexpr std::string_view kKeyKind = "tovira-ed25519";

bool Ready() {
    // The static runs sodium_init once, even with several threads arriving together. It returns 1
    // when the library was already started, which counts as success.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

crypto_hash_sha256_state* State(std::array<unsigned char, 128>& raw) {
    return reinterpret_cast<crypto_hash_sha256_state*>(raw.data());
}

std::string Base64(const unsigned char* bytes, std::size_t count) {
    // The length given by the library includes the closing zero: 32 bytes need 45 places, and the
    // resize below leaves 44 characters.
    std::string text(sodium_base64_encoded_len(count, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, count, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Exactly `count` bytes from one base64 word with nothing but white space around it.
bool FromBase64(std::string_view text, unsigned char* bytes, std::size_t count) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at a foreign character without failing, so the last
    // comparison is what refuses trailing text. The length test refuses a word that decodes to
    // fewer bytes than asked for.
    return !text.empty() && text.size() < 1024 &&
           sodium_base642bin(bytes, count, text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == count && end == text.data() + text.size();
}

// A secret key whose public half is the one its seed makes: anything else is a damaged file.
bool Consistent(const std::array<unsigned char, 64>& secret) {
    unsigned char publicKey[32], remade[64];
    // The first 32 bytes of the secret are the seed and the last 32 the public key, so remaking
    // the pair from the seed exposes a change in either half.
    crypto_sign_seed_keypair(publicKey, remade, secret.data());
    const bool same = sodium_memcmp(remade, secret.data(), sizeof remade) == 0;
    sodium_memzero(remade, sizeof remade);
    return same;
}

bool ReadKey(const std::string& path, std::array<unsigned char, 64>& secret, std::string& error) {
    // O_NOFOLLOW makes the open fail when the key's name is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "cannot open the export key " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    // Nobody else may read it: a key left open to others is closed again before use.
    if (::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0) ::fchmod(fd, 0600);
    unsigned char extra = 0;
    const ssize_t bytesRead = ::read(fd, secret.data(), secret.size());
    // One byte more is asked for only after a full 64, to tell an exact file from a longer one.
    const bool longer = bytesRead == static_cast<ssize_t>(secret.size()) && ::read(fd, &extra, 1) > 0;
    ::close(fd);
    // Whatever was read is wiped before the refusal, so the caller's array holds no part of a
    // rejected key.
    if (bytesRead != static_cast<ssize_t>(secret.size()) || longer || !Consistent(secret)) {
        sodium_memzero(secret.data(), secret.size());
        error = "the export key " + path + " is damaged";
        return false;
    }
    return true;
}

}  // namespace

Sha256::Sha256() {
    Ready();
    crypto_hash_sha256_init(State(state_));
}

void Sha256::Add(const void* bytes, std::size_t count) {
    crypto_hash_sha256_update(State(state_), static_cast<const unsigned char*>(bytes), count);
    size_ += count;
}

std::string Sha256::Finish() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    // The library's state is spent after this, so nothing may be added later; size_ is separate
    // and stays readable.
    crypto_hash_sha256_final(State(state_), digest);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::optional<FileDigest> DigestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 hash;
    std::vector<char> piece(1 << 16);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last piece is usually short and also ends the loop, so its count is added before the
        // stream is tested again. An empty file gives size 0 and the digest of no bytes.
        hash.Add(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end sets only the eof and fail bits; bad means a real read error, and a digest
    // of half a file must not be returned.
    if (in.bad()) return std::nullopt;
    const std::uint64_t size = hash.Size();
    return FileDigest{size, hash.Finish()};
}

std::string Fingerprint(const PublicKey& key) {
    Sha256 hash;
    hash.Add(key.bytes.data(), key.bytes.size());
    const std::string hex = hash.Finish();
    std::string grouped;
    // 64 hex digits become 16 groups with 15 spaces, 79 characters.
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i > 0) grouped += ' ';
        grouped += hex.substr(i, 4);
    }
    return grouped;
}

std::string PublicKeyText(const PublicKey& key) {
    return std::string(kKeyKind) + " " + Base64(key.bytes.data(), key.bytes.size()) + "\n";
}

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
    // substr cuts a short text without throwing, so it simply fails to match. A match proves that
    // the prefix and its space are there, which the second substr needs.
    if (!Ready() || text.substr(0, kKeyKind.size() + 1) != std::string(kKeyKind) + " ") return std::nullopt;
    PublicKey key;
    if (!FromBase64(text.substr(kKeyKind.size() + 1), key.bytes.data(), key.bytes.size()))
        return std::nullopt;
    return key;
}

bool Verify(const PublicKey& key, std::string_view message, std::string_view signatureText) {
    unsigned char signature[crypto_sign_BYTES];
    // The order matters: the signature buffer is filled only when FromBase64 succeeds, and the
    // check behind it reads all of it.
    return Ready() && FromBase64(signatureText, signature, sizeof signature) &&
           crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.bytes.data()) == 0;
}

std::optional<SigningKey> SigningKey::OpenOrCreate(const std::string& home, std::string& error) {
    if (!Ready()) {
        error = "the signing library cannot start";
        return std::nullopt;
    }
    const std::filesystem::path path = std::filesystem::path(home) / kRelativePath;
    const std::string folder = path.parent_path().string();
    SigningKey key;
    if (std::filesystem::exists(path)) {
        // A key that exists but cannot be read ends the call. It is not replaced, since a new key
        // would no longer match the public half already handed out.
        if (!ReadKey(path.string(), key.secret_, error)) return std::nullopt;
        return key;
    }
    std::error_code ec;
    // The error code is not looked at: if the folder is missing, mkstemp fails below and reports
    // it.
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // Written whole under a private name, then linked in: a second export starting at the same
    // moment either finds the finished key or makes its own and takes the one that won.
    std::string temporary = path.string() + ".XXXXXX";
    // mkstemp writes the chosen name into the string, which the link and unlink below use.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create the export key in " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    unsigned char publicKey[32];
    crypto_sign_keypair(publicKey, key.secret_.data());
    // Synced before it is linked, so that the final name does not appear ahead of the key's bytes
    // on disk.
    const bool written =
        ::fchmod(fd, 0600) == 0 &&
        ::write(fd, key.secret_.data(), key.secret_.size()) == static_cast<ssize_t>(key.secret_.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    // Unlike a rename, link fails with EEXIST when the name is taken, so a key made meanwhile is
    // not overwritten.
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    // Saved at once, as unlink may change errno.
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked) return key;
    // Another export won: its key is read over the one made here, so both sign with the same key.
    if (written && linkError == EEXIST && ReadKey(path.string(), key.secret_, error)) return key;
    sodium_memzero(key.secret_.data(), key.secret_.size());
    // A reason already given by ReadKey is kept, so callers should pass in an empty string.
    if (error.empty())
        error = "cannot create the export key " + path.string() + ": " + std::strerror(linkError);
    return std::nullopt;
}

SigningKey::~SigningKey() {
    // Each copy of a SigningKey wipes its own bytes.
    sodium_memzero(secret_.data(), secret_.size());
}

PublicKey SigningKey::Public() const {
    PublicKey key;
    crypto_sign_ed25519_sk_to_pk(key.bytes.data(), secret_.data());
    return key;
}

std::string SigningKey::Sign(std::string_view message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_.data());
    // 64 signature bytes make 88 base64 characters; FromBase64 strips the newline again.
    return Base64(signature, sizeof signature) + "\n";
}

}  // namespace tovira::signing
