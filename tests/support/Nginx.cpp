/*
 * Runs a real nginx on a loopback port for as long as an Nginx object lives, and reads its access
 * log back. The constructor writes the keeper script, and TryStart writes a configuration, starts
 * the keeper through bash and accepts its connection as the lifeline. One byte on the lifeline
 * reports that nginx is up; closing it from either side tells the other that the end has come. The
 * script, the configuration and the logs share the folder m_home.
 */
#include "tests/support/Nginx.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestHost.h"

namespace Testing {
namespace {

// Wine gives no handle for a Unix program, and a killed test could not use one anyway. So nginx has a keeper, which
// holds a connection to the test, the lifeline, and ends nginx as soon as that closes.
constexpr const char* kKeeper = R"(
cd "${0%/*}" || exit
exec </dev/null >>errors.log 2>&1 3<>"/dev/tcp/127.0.0.1/$1" || exit
{
  PATH=$PATH:/usr/sbin nginx -p "$PWD" -c nginx.conf -e stderr 3>&- &
  nginx=$!
  trap 'kill -KILL $nginx; wait' EXIT
  until [ -s nginx.pid ]; do
    kill -0 $nginx || exit
    sleep 0.005
  done
  echo >&3
  read -r -u 3
} &
)";

// Without a master there is one process to end, and it keeps the user who can read the folder.
std::string Configuration(uint16_t port, const std::string& root, const std::string& directives) {
    // Requests depends on this order of log fields: three without spaces, then the request line up
    // to a tab, then the range up to the end of the line.
    return R"(
daemon off;
master_process off;
pid nginx.pid;
lock_file nginx.lock;
events {}
http {
  client_body_temp_path temp;
  fastcgi_temp_path temp;
  proxy_temp_path temp;
  scgi_temp_path temp;
  uwsgi_temp_path temp;
  log_format fields escape=none '$connection $status $body_bytes_sent $request\t$http_range';
  access_log access.log fields;
  log_not_found off;
  server {
    listen 127.0.0.1:)" +
           std::to_string(port) + ";\n    root \"" + root + "\";\n    " + directives + "\n  }\n}\n";
}

#ifdef _WIN32

std::string UnixPath(const std::string& path) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    // Wine's kernel32 exports this function and Windows' own does not, so there the pointer is
    // null and the call below throws.
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    char* converted = convert ? convert(std::filesystem::path(path).c_str()) : nullptr;
    if (!converted) throw std::runtime_error("no Unix path for " + path);
    // Copied before the buffer, which Wine took from the process heap, is freed.
    const std::string result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

bool StartBash(const std::string& arguments) {
    std::string commandLine = "bash " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    return CreateProcessA(R"(\\?\unix\bin\bash)", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process);
}

#else

std::string UnixPath(const std::string& path) {
    return std::filesystem::absolute(path);
}

bool StartBash(const std::string& arguments) {
    // Returns soon although nginx keeps running, because the script leaves its long part in the
    // background.
    return std::system(("bash " + arguments).c_str()) == 0;
}

#endif

}  // namespace

Nginx::Nginx(const std::string& folder, const std::string& directives) {
    std::filesystem::create_directories(folder);
    SaveFile(m_home / "keeper", kKeeper);
    // Must come before the keeper starts, or its connect would be refused and the script would
    // exit.
    m_lifelineListener.Listen();
    // Another process may take the port between our finding it free and nginx's start.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (TryStart(folder, directives)) return;
    }
    throw std::runtime_error("nginx does not start: " + LoadFile(m_home / "errors.log").value_or(""));
}

Nginx::~Nginx() {
    // The keeper's `read` meets the end of input, and its exit trap kills nginx and waits for it.
    // Only then does the keeper's side of the connection close, so nginx is gone when WaitForClose
    // returns. nginx itself was started with the lifeline closed and cannot hold it open.
    m_lifeline->EndSending();
    m_lifeline->WaitForClose();
}

bool Nginx::TryStart(const std::string& folder, const std::string& directives) {
    // The temporary listener finds a free port and releases it at the end of this statement, so
    // that nginx can bind it.
    m_port = Listener().Port();
    SaveFile(m_home / "nginx.conf", Configuration(m_port, UnixPath(folder), directives));
    if (!StartBash('"' + UnixPath(m_home / "keeper") + "\" " + std::to_string(m_lifelineListener.Port())) ||
        !WaitUntil([&] { return m_lifelineListener.HasCaller(); })) {
        throw std::runtime_error("nginx's keeper does not start");
    }
    m_lifeline = m_lifelineListener.Accept();
    // The keeper sends a newline once nginx.pid has content. If nginx dies before that, the keeper
    // exits, the connection closes and Receive gives nothing, which makes the constructor try
    // another port.
    return m_lifeline->Receive(1).has_value();
}

std::vector<Nginx::Request> Nginx::Requests(size_t atLeast) const {
    std::vector<Request> requests;
    WaitUntil([&] {
        // Each look reads the whole log again, so the entries of the look before must go.
        requests.clear();
        std::istringstream log(LoadFile(m_home / "access.log").value_or(""));
        Request request;
        // A last line without its newline may be half written: getline then reaches the end of the
        // text, eof is set, and the line is left for a later look.
        while (log >> request.connection >> request.status >> request.bodyBytes >> std::ws &&
               std::getline(log, request.line, '\t') && std::getline(log, request.range) && !log.eof()) {
            requests.push_back(request);
        }
        return requests.size() >= atLeast;
    });
    // May hold fewer than `atLeast` if the wait gave up, so the caller has to check the size.
    return requests;
}

}  // namespace Testing
