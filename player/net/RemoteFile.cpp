#include "net/RemoteFile.h"

namespace tovira {

void CRemoteFile::SetSource(bool remote, const std::string& server) {
    Close();
    remote_ = remote;
    server_ = server.substr(0, 19);
}

bool CRemoteFile::Open(const std::string& path, int mode, int channel) {
    Close();
    if (remote_) {
        channel_ = channel;
        (void)mode;
        return false;  // the file service client comes with the network layer
    }
    if (!local_.Open(path, platform::File::Mode::Read)) return false;
    handle_ = 0;
    return true;
}

std::int64_t CRemoteFile::Read(void* buffer, std::uint32_t count) {
    if (handle_ == -1) return -1;
    return local_.Read(buffer, count);
}

std::int64_t CRemoteFile::Seek(std::int64_t offset, int origin) {
    if (handle_ == -1) return -1;
    return local_.Seek(offset, static_cast<platform::File::Origin>(origin));
}

std::int64_t CRemoteFile::GetLength() {
    if (handle_ == -1) return -1;
    return local_.Length();
}

void CRemoteFile::Close() {
    local_.Close();
    handle_ = -1;
}

}  // namespace tovira
