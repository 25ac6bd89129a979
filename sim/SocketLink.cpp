/*
 * Serves clients on a Unix socket and, when tcpPath_ is set, on a loopback TCP port whose number
 * is written to that file. Open makes the listeners; Serve then polls them, the stop signal and
 * the clients in one loop, where Accept adds to clients_ and Talk passes received bytes to the
 * link's Take. Welcome or Take returning false ends that connection. Close must not run while
 * Serve does, since both change clients_ without a lock.
 */
#include "SocketLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace sim {

std::string SocketLink::BasePath(const std::string& dir, const std::string& name, const char* defaultName) {
  if (dir.empty()) throw std::invalid_argument("simulator: a socket link needs a folder");
  return dir + "/" + (name.empty() ? defaultName : name);
}

SocketLink::SocketLink(Instrument& inst, const std::string& path, const std::string& tcpPath)
    : ServedLink(inst), path_(path), tcpPath_(tcpPath) {
  sockaddr_un a{};
  // A path that exactly fills sun_path is refused too, which keeps one byte for the closing zero
  // that Open relies on.
  if (path_.size() >= sizeof a.sun_path)
    throw std::runtime_error("simulator: socket path " + path_ + " is too long for a Unix socket");
}

SocketLink::~SocketLink() {
  StopThread();
  Close();
}

void SocketLink::Open() {
  FileDescriptor s(::socket(AF_UNIX, SocketType() | SOCK_CLOEXEC, 0));
  if (!s) throw std::runtime_error(SystemError("simulator: cannot make a socket for " + path_));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
  ::unlink(path_.c_str());  // a stale socket of an earlier run
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
    throw std::runtime_error(SystemError("simulator: cannot bind " + path_));
  if (::listen(s.get(), 8) < 0) throw std::runtime_error(SystemError("simulator: cannot listen on " + path_));
  // Stored only once it listens: if a step above throws, Close finds listener_ empty and leaves
  // path_ alone; if OpenTcp throws, Close can still remove the socket.
  listener_ = std::move(s);
  if (!tcpPath_.empty()) OpenTcp();
}

void SocketLink::OpenTcp() {
  FileDescriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) throw std::runtime_error(SystemError("simulator: cannot make a TCP socket for " + tcpPath_));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays 0, so the system picks a free one, which getsockname reads back into a.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(s.get(), 8) < 0 ||
      ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &size) < 0)
    throw std::runtime_error(SystemError("simulator: cannot listen on 127.0.0.1 for " + tcpPath_));
  // Written whole under another name first: a program never reads half a port.
  const std::string part = tcpPath_ + ".part";
  FILE* file = std::fopen(part.c_str(), "w");
  if (!file || std::fprintf(file, "%u\n", ntohs(a.sin_port)) < 0 || std::fclose(file) != 0 ||
      std::rename(part.c_str(), tcpPath_.c_str()) != 0)
    throw std::runtime_error(SystemError("simulator: cannot write " + tcpPath_));
  tcpListener_ = std::move(s);
}

void SocketLink::Close() {
  clients_.clear();
  // An open listener is the sign that path_ was bound here, so the unlink has to come before the
  // reset.
  if (listener_) ::unlink(path_.c_str());
  listener_.reset();
  if (tcpListener_) ::unlink(tcpPath_.c_str());
  tcpListener_.reset();
}

void SocketLink::Serve() {
  std::vector<uint8_t> buffer(256);
  // The stop signal, the listener, the TCP listener (none: -1, which poll
  // passes over), then the clients.
  constexpr size_t FirstClient = 3;
  while (!stop_.Raised()) {
    std::vector<pollfd> p{{stop_.fd(), POLLIN, 0}, {listener_.get(), POLLIN, 0}, {tcpListener_.get(), POLLIN, 0}};
    for (const auto& c : clients_) p.push_back({c.fd.get(), POLLIN, 0});
    int r = ::poll(p.data(), p.size(), 200);
    if (r < 0 && errno != EINTR) break;
    if (stop_.Raised()) break;
    // Clients first: closing one renumbers the table.
    for (size_t i = p.size(); i-- > FirstClient;) {
      if (!p[i].revents) continue;
      // With three clients i runs 5, 4, 3 for clients_[2], [1], [0]; erasing [1] moves only [2],
      // which has had its turn.
      if (!Talk(clients_[i - FirstClient], buffer))
        clients_.erase(clients_.begin() + static_cast<long>(i - FirstClient));
    }
    if (p[1].revents & POLLIN) Accept(listener_.get(), false);
    if (p[2].revents & POLLIN) Accept(tcpListener_.get(), true);
  }
  clients_.clear();
}

void SocketLink::Accept(int listener, bool stream) {
  FileDescriptor c(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!c) return;
  // Counts connections that Welcome refuses as well.
  ++connections_;
  Client client{std::move(c), stream, {}};
  if (!Welcome(client)) return;
  clients_.push_back(std::move(client));
}

// One message (HID), a piece of the TCP stream, or a chunk of bytes from a
// client; false: close it.
bool SocketLink::Talk(Client& client, std::vector<uint8_t>& buffer) {
  ssize_t n = ::recv(client.fd.get(), buffer.data(), buffer.size(), 0);
  // 0 means the peer has closed; an interrupted or empty read keeps the client for the next poll.
  if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
  return Take(client, buffer.data(), static_cast<size_t>(n));
}

}  // namespace sim
