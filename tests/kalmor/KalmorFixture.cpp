/*
 * Runs the kalmor binary as a child process in a private world of folders, ports and settings, and
 * speaks to its services as raw-byte clients. StartKalmor ties the steps together: it writes the
 * settings, lets a registration run finish, starts the service and waits for its start message,
 * after which clients can connect. The World must outlive the process, because its temporary
 * folder holds the files the service works on. Clients carry timeouts and report failure through
 * values such as INT32_MIN or nullopt, so a silent service fails a test instead of hanging it.
 */
#include "KalmorFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Cp1251.h"
#include "SpawnProcess.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kalmortest {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovira::platform::Socket;

namespace {

// A test writing to a connection the service has closed must see an error, not SIGPIPE.
const bool kIgnoreBrokenPipe = [] {
    // Runs while the statics are set up, before any test, so no test has to ask for it. A write to
    // a closed connection then fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Writes the low byte first, whatever the host's byte order: -10 becomes F6 FF FF FF. The caller
// provides the four bytes from at onwards.
void PutInt32(Bytes& out, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    // The byte is widened to unsigned first, because shifting 0x80 or more left by 24 would not
    // fit a signed int.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

pid_t Spawn(const World& world, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extra, int* outputFd) {
    return tovira::test::SpawnProcess(KalmorBinary(), args, world.Environment(extra), {}, outputFd);
}

// Returns the exit code, -1 if a signal ended the process or waiting failed, and nullopt if it is
// still running at the deadline. A child can be collected once only, so a caller has to keep the
// result: asking again would give -1.
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        // Checked after waitpid, so a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

long StatusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so a longer field name does not count. atol skips the
        // blanks after it and stops before a unit such as kB.
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kalmor-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable string. If it fails, path_ stays empty
    // and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code is used because a destructor must not throw.
    if (!path_.empty()) fs::remove_all(path_, ec);
}

std::uint16_t FreePort() {
    // A port the kernel hands out for port 0 is in the ephemeral range, where any outgoing
    // connection of a test running beside this one may take it before the service binds it.
    // Ports below that range are only ever taken by a listener.
    constexpr unsigned kFirst = 20000, kCount = 12000;
    // Process id and time give test programs running side by side different starting points.
    static std::atomic<unsigned> next{static_cast<unsigned>(getpid()) * 7919u +
                                      static_cast<unsigned>(std::time(nullptr))};
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Ports run from 20000 to 31999. 97 shares no factor with 12000, so the steps go through
        // the whole range before a port comes round again, apart from the counter's own
        // wrap-around.
        const auto port = static_cast<std::uint16_t>(kFirst + (next.fetch_add(97) % kCount));
        Socket s = Socket::Tcp();
        if (s.Listen(kLocalhost, port, 1)) return port;
    }
    // Fallback after 200 busy ports: let the kernel choose. A result of 0 means that this failed
    // too.
    Socket s = Socket::Tcp();
    if (!s.Listen(kLocalhost, 0, 1)) return 0;
    return s.LocalPort();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Cp(const std::string& utf8) {
    const std::string text = CpText(utf8);
    return Bytes(text.begin(), text.end());
}

std::string CpText(const std::string& utf8) {
    // value() throws if the text has no Windows-1251 form, so a bad literal fails the test at
    // once.
    return tovira::Cp1251::FromUtf8(utf8).value();
}

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    // An xorshift generator: the same seed gives the same bytes on each run. Its state must not be
    // 0, or each byte from there on would be 0 as well.
    std::uint32_t x = 2463534242u + seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// Builds one record of fixed size. The name starts at byte 8, the password at 38, and up to 100
// admitted addresses at 1088 in steps of 16, so entry 2 lies at 1120. Places not filled stay zero
// and read as empty.
Bytes UserRecord(const std::string& user, const std::string& password,
                 const std::vector<std::string>& admitted) {
    Bytes record(tovira::wire::kUserRecordSize, 0);
    for (std::size_t i = 0; i < 8; ++i) record[i] = 0xA5;  // not read by the service
    // 1088 + 100 * 16 = 2688, so this filler starts right behind the address table.
    for (std::size_t i = 2688; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i);
    const std::string u = CpText(user), p = CpText(password);
    std::memcpy(record.data() + 8, u.data(), std::min<std::size_t>(u.size(), 29));
    std::memcpy(record.data() + 38, p.data(), p.size());
    for (std::size_t k = 0; k < admitted.size() && k < 100; ++k) {
        // At most 15 of the 16 bytes are used, which keeps a zero at the end of each entry.
        std::memcpy(record.data() + 1088 + 16 * k, admitted[k].data(),
                    std::min<std::size_t>(admitted[k].size(), 15));
    }
    return record;
}

World::World() {
    registry = temp.Path() + "/registry";
    // The closing slash is needed, because file names are appended to home directly.
    home = temp.Path() + "/home/";
    units = temp.Path() + "/units";
    root = temp.Path() + "/arc";
    fs::create_directories(registry);
    fs::create_directories(home);
    fs::create_directories(units);
    fs::create_directories(root);
    // Each call moves the counter in FreePort on, so the three services get different ports.
    portAuth = FreePort();
    portDir = FreePort();
    portFile = FreePort();
    // Nothing is written yet. A test can change these values until WriteSettings is called.
    values = {{"HomeDir", home},
              {"HomeDir1", root},
              {"PortAuth", std::to_string(portAuth)},
              {"PortDir", std::to_string(portDir)},
              {"PortFile", std::to_string(portFile)},
              {"ListenAddress", "127.0.0.1"}};
}

// Maps a registry key to a path: HKEY_LOCAL_MACHINE\Software becomes HKEY_LOCAL_MACHINE/Software
// below the registry folder.
std::string World::KeyFile(const std::string& key) const {
    std::string relative = key;
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    return registry + "/" + relative;
}

void World::WriteSettings() const {
    std::string text;
    for (const auto& [name, value] : values) text += name + "=" + value + "\n";
    WriteText(KeyFile("HKEY_LOCAL_MACHINE\\Software\\Velmaro\\Tovirex"), text);
}

void World::WriteUsers(const std::vector<Bytes>& records) const {
    Bytes all;
    // Records follow each other without header or separator, since the reader goes by their fixed
    // size.
    for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
    WriteFile(home + "file.cfg", all);
}

// Returns the raw bytes of the first file found in the log folder, or nothing if the folder is
// empty. The folder itself must exist, or the iterator throws.
std::string World::LogText() const {
    for (const auto& entry : fs::directory_iterator(home + "Logs/Kalmor")) {
        const Bytes bytes = ReadFile(entry.path().string());
        return std::string(bytes.begin(), bytes.end());
    }
    return {};
}

std::string World::LogTextOnceItHolds(const std::string& text, std::chrono::milliseconds timeout) const {
    // kalmor writes a burst of lines from its log's own thread, a moment after the event.
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string log = LogText();
    while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        log = LogText();
    }
    // On a timeout this is the text as last read, so the caller's own check fails and can show it.
    return log;
}

std::vector<std::string> World::Environment(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> set = {
        {"TOVIREX_REGISTRY", registry}, {"TOVIREX_UNIT_DIR", units}, {"TOVIRA_LOOPBACK_ONLY", "1"}};
    // Values from the test replace the defaults above, and both replace what the test run itself
    // inherited.
    for (const auto& [k, v] : extra) set[k] = v;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // A test run inside a systemd unit must not pass the unit's identity on.
        if (name == "NOTIFY_SOCKET" || name == "INVOCATION_ID" || set.count(name)) continue;
        env.push_back(entry);
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    return env;
}

std::string KalmorBinary() {
    // An empty variable counts as unset. The binary is then expected beside the test program.
    if (const char* dir = std::getenv("TOVIRA_BIN_DIR"); dir && *dir) return std::string(dir) + "/kalmor";
    return (fs::read_symlink("/proc/self/exe").parent_path() / "kalmor").string();
}

int RunKalmor(const World& world, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extraEnv) {
    const pid_t pid = Spawn(world, args, extraEnv, nullptr);
    if (pid < 0) return -1;
    if (const auto code = Reap(pid, 20s)) return *code;
    kill(pid, SIGKILL);
    // Collects the killed child so that it does not stay behind as a zombie.
    Reap(pid, 5s);
    return -1;
}

KalmorProcess::KalmorProcess(const World& world, const std::map<std::string, std::string>& extraEnv) {
    pid_ = Spawn(world, {}, extraEnv, &output_fd_);
}

KalmorProcess::~KalmorProcess() {
    // The service must be stopped before its output is closed, or it could still write to a pipe
    // that nobody reads.
    Stop();
    if (output_fd_ >= 0) close(output_fd_);
}

// Output is kept across calls, so text that came earlier is found at once and text split over two
// reads is still matched. The deadline covers the whole wait, not each read.
bool KalmorProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_fd_ < 0) return false;
        pollfd p{output_fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[512];
        const ssize_t n = read(output_fd_, chunk, sizeof chunk);
        if (n <= 0) return false;
        output_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

bool KalmorProcess::Alive() {
    // Reap may collect the process here, so its result is stored in exit_ for WaitForExit and
    // Stop.
    return pid_ > 0 && !exit_ && !(exit_ = Reap(pid_, 0ms));
}

std::optional<int> KalmorProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (pid_ > 0 && !exit_) exit_ = Reap(pid_, timeout);
    return exit_;
}

int KalmorProcess::Stop(std::chrono::milliseconds grace) {
    // This guard matters for kill below: a pid of 0 would signal the test's own process group, and
    // -1 each process it may signal.
    if (pid_ <= 0) return -1;
    // A second call, as from the destructor after a test has stopped the service itself, returns
    // the stored code and sends no signal.
    if (!exit_) {
        kill(pid_, SIGTERM);
        exit_ = Reap(pid_, grace);
        if (!exit_) {
            kill(pid_, SIGKILL);
            Reap(pid_, 5s);
            // Marks a service that ignored SIGTERM for the grace period and had to be killed.
            exit_ = -1;
        }
    }
    return *exit_;
}

long KalmorProcess::ResidentKb() const {
    std::ifstream statm("/proc/" + std::to_string(pid_) + "/statm");
    long size = 0, resident = 0;
    // The first two fields of statm count pages. With pages of 4096 bytes, each one adds 4 KB.
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long KalmorProcess::VirtualKb() const {
    return StatusField(pid_, "VmSize");
}
int KalmorProcess::Threads() const {
    return static_cast<int>(StatusField(pid_, "Threads"));
}

int KalmorProcess::OpenDescriptors() const {
    std::error_code ec;
    int n = 0;
    // The error code overloads keep this from throwing when the process is gone, and the count is
    // then what was reached so far.
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

std::unique_ptr<KalmorProcess> StartKalmor(const World& world,
                                           const std::map<std::string, std::string>& extraEnv) {
    world.WriteSettings();
    // Registration has to finish with 0 before the service is started in the same world.
    if (RunKalmor(world, {"/RegServer"}) != 0) return nullptr;
    auto process = std::make_unique<KalmorProcess>(world, extraEnv);
    // Giving up here destroys the process object, which stops the service.
    if (!process->WaitForOutput("Service started")) return nullptr;
    return process;
}

Client::Client(std::uint16_t port, IPv4 from) : socket_(Socket::Tcp()) {
    // Any other source address has to be bound before connecting. If that fails, connected_ stays
    // false and the send and receive methods report failure.
    if (from != kLocalhost && !socket_.BindLocal(from)) return;
    connected_ = socket_.ConnectWithTimeout(kLocalhost, port, 2000) == 0;
    socket_.SetReceiveTimeout(5000);
    socket_.SetSendTimeout(5000);
}

bool Client::Send(const Bytes& bytes) {
    return Send(bytes.data(), bytes.size());
}
bool Client::Send(const void* data, std::size_t size) {
    return connected_ && socket_.SendAll(data, size);
}
bool Client::ReceiveExact(void* buffer, std::size_t size) {
    return connected_ && socket_.ReceiveAll(buffer, size);
}

Bytes Client::ReceiveToEnd() {
    Bytes all;
    std::uint8_t chunk[65536];
    long n;
    // A close, an error and a timeout end the loop alike, so the result is whatever had arrived by
    // then.
    while (connected_ && (n = socket_.Receive(chunk, sizeof chunk)) > 0)
        all.insert(all.end(), chunk, chunk + n);
    return all;
}

bool Client::ClosedByPeer(std::chrono::milliseconds timeout) {
    socket_.SetReceiveTimeout(static_cast<int>(timeout.count()));
    std::uint8_t byte;
    const long n = socket_.Receive(&byte, 1);
    socket_.SetReceiveTimeout(5000);
    // Closing a socket with unread data makes TCP send a reset, so ECONNRESET counts as closed
    // too. A timeout or an arriving byte does not, and that byte is consumed.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

Bytes AuthorizeRaw(std::uint16_t port, const std::string& user, const std::string& password, IPv4 from) {
    Client c(port, from);
    const std::uint8_t command = 2;
    const auto request = tovira::wire::EncodeAuthRequest({CpText(user), CpText(password)});
    // The command byte goes first, then the request. Empty bytes come back if sending fails or the
    // service closes without an answer.
    if (!c.Send(&command, 1) || !c.Send(request.data(), request.size())) return {};
    return c.ReceiveToEnd();
}

std::int32_t Authorize(std::uint16_t port, const std::string& user, const std::string& password, IPv4 from) {
    const Bytes reply = AuthorizeRaw(port, user, password, from);
    // A reply of any other length gives INT32_MIN, which a test can tell from an answer of the
    // service.
    if (reply.size() != tovira::wire::kAuthReplySize) return INT32_MIN;
    return GetInt32(reply.data() + 65028);
}

// The two numbers sit at bytes 4 and 8 and change their meaning with the command: mode and nothing
// for an open, origin and offset for a seek, nothing and count for a read. The path follows at 12
// as given, cut to 127 bytes, and the rest stays zero.
bool FileClient::Request(std::uint8_t command, std::int32_t modeOrOrigin, std::int32_t countOrOffset,
                         const std::string& path) {
    Bytes request(tovira::wire::kFileRequestSize, 0);
    request[0] = command;
    PutInt32(request, 4, modeOrOrigin);
    PutInt32(request, 8, countOrOffset);
    std::memcpy(request.data() + 12, path.data(), std::min<std::size_t>(path.size(), 127));
    return Send(request);
}

std::int32_t FileClient::Int32() {
    std::uint8_t bytes[4];
    return ReceiveExact(bytes, 4) ? GetInt32(bytes) : INT32_MIN;
}

std::int32_t FileClient::Open(const std::string& path, std::int32_t mode) {
    return Request(1, mode, 0, path) ? Int32() : INT32_MIN;
}

std::optional<Bytes> FileClient::Read(std::uint32_t count) {
    if (!Request(4, 0, static_cast<std::int32_t>(count))) return std::nullopt;
    std::uint8_t header[4];
    if (!ReceiveExact(header, 4)) return std::nullopt;
    // The count is taken as unsigned, like the one that was asked for. The service decides how
    // much follows, and a count of 0 is a valid, empty answer.
    Bytes data(static_cast<std::uint32_t>(GetInt32(header)));
    if (!data.empty() && !ReceiveExact(data.data(), data.size())) return std::nullopt;
    return data;
}

// The result tells only that the request was sent. The service does not answer a seek, so waiting
// for a reply here would run into the timeout.
bool FileClient::Seek(std::int32_t offset, std::int32_t origin) {
    return Request(3, origin, offset);
}
std::int32_t FileClient::Length() {
    return Request(5, 0, 0) ? Int32() : INT32_MIN;
}

// Command byte, length of the path, then the path without a closing zero: for a path of 2 bytes
// the length field is 02 00 00 00 and the request has 7 bytes.
bool DirClient::SendPathRequest(char command, const std::string& path) {
    Bytes request(5 + path.size());
    request[0] = static_cast<std::uint8_t>(command);
    PutInt32(request, 1, static_cast<std::int32_t>(path.size()));
    std::memcpy(request.data() + 5, path.data(), path.size());
    return Send(request);
}

std::optional<std::pair<std::int32_t, tovira::wire::DirEntry>> DirClient::EntryReply() {
    std::uint8_t result[4];
    // Both parts are read whatever the result says, because an entry left unread would be taken
    // for the next answer. The raw bytes stay in lastEntryBytes for the tests.
    if (!ReceiveExact(result, 4) || !ReceiveExact(lastEntryBytes.data(), lastEntryBytes.size())) {
        return std::nullopt;
    }
    return std::make_pair(GetInt32(result), tovira::wire::DecodeDirEntry(lastEntryBytes));
}

std::optional<std::pair<std::int32_t, tovira::wire::DirEntry>> DirClient::FindFirst(
    const std::string& pattern) {
    if (!SendPathRequest('d', pattern)) return std::nullopt;
    return EntryReply();
}

// Sends no pattern, so it relies on the FindFirst made earlier on the same connection.
std::optional<std::pair<std::int32_t, tovira::wire::DirEntry>> DirClient::FindNext() {
    const std::uint8_t command = 'e';
    if (!Send(&command, 1)) return std::nullopt;
    return EntryReply();
}

std::optional<Bytes> DirClient::Slots(const std::string& cameraFolder) {
    Bytes table(720);
    // The table comes without a count before it, so a refused request shows as a failed receive.
    if (!SendPathRequest('g', cameraFolder) || !ReceiveExact(table.data(), table.size())) return std::nullopt;
    return table;
}

std::optional<Bytes> DirClient::CamerasOfSlot(const std::string& dayFolder, std::int32_t slot) {
    Bytes request = {0, 0, 0, 0};
    PutInt32(request, 0, slot);
    Bytes table(20);
    // The slot number follows the path as four more bytes, and the answer can be read only after
    // both are sent.
    if (!SendPathRequest('h', dayFolder) || !Send(request) || !ReceiveExact(table.data(), table.size())) {
        return std::nullopt;
    }
    return table;
}

std::optional<Bytes> DirClient::CamerasWithRecordings(const std::string& dayFolder) {
    Bytes table(20);
    if (!SendPathRequest('i', dayFolder) || !ReceiveExact(table.data(), table.size())) return std::nullopt;
    return table;
}

}  // namespace kalmortest
