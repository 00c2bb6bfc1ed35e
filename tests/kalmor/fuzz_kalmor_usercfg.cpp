// file.cfg as the recorder's administration program might have left it, decided for one request.
// Inputs of a record's length or more are the file itself; shorter ones are spread over records
// (64 bytes each: 30 of user name, 20 of password, 14 of the first admitted address), so that
// the fuzzer reaches the decision without first growing 5168-byte inputs.

#include <cstring>

#include "Authorizer.h"
#include "Fakes.h"

namespace {

std::vector<std::uint8_t> Spread(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    for (std::size_t at = 0; at < size; at += 64) {
        std::vector<std::uint8_t> record(tovira::wire::kUserRecordSize, 0);
        const std::size_t n = std::min<std::size_t>(64, size - at);
        std::memcpy(record.data() + 8, data + at, std::min<std::size_t>(n, 30));
        if (n > 30) std::memcpy(record.data() + 38, data + at + 30, std::min<std::size_t>(n - 30, 20));
        if (n > 50) std::memcpy(record.data() + 1088, data + at + 50, n - 50);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file = size >= tovira::wire::kUserRecordSize
                                               ? std::vector<std::uint8_t>(data, data + size)
                                               : Spread(data, size);
    std::size_t offset = 0;
    tovira::kalmor::UserRecordReader records([&](std::uint8_t* buffer, std::size_t count) {
        const std::size_t n = std::min(count, file.size() - offset);
        std::copy_n(file.data() + offset, n, buffer);
        offset += n;
        return static_cast<std::int64_t>(n);
    });
    kalmortest::FakeAddressBook book;  // no name ever reaches the system's lookup
    book.names = {{"server", 0x0A000001}};
    tovira::kalmor::Decide({"alice", "pw"}, 0x7F000001, {"inst", "key"}, &records, book);
    return 0;
}
