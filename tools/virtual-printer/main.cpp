// virtual-printer: a network label printer on 127.0.0.1 for development and tests.
//   virtual-printer --port N --out DIR [--status HEX | --mute] [--dpi 203|300]
// Every label it prints becomes DIR/label-NNNN.png at one pixel per dot, with a line
// in DIR/printer.jsonl; each connection's bytes are kept in DIR/conn-NNNN.bin.
// When it listens it writes its port to DIR/ready and prints it on standard output.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "output.h"

using namespace vprinter;

namespace {

// The read end takes slot 0 of the poll set and the handler writes to the other end, so a signal
// wakes the loop like any other input.
int stopPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed, so all
// cleanup is left to main.
void onSignal(int) {
  char c = 0;
  [[maybe_unused]] ssize_t n = write(stopPipe[1], &c, 1);
}

struct Args {
  int port = 9100;
  std::string out;
  PrinterOptions printer;
};

const char* kUsage =
    "использование: virtual-printer --port N --out ПАПКА [--status HEX | --mute] [--dpi 203|300]\n"
    "  --port N      порт на 127.0.0.1 (9100; 0 — любой свободный)\n"
    "  --out ПАПКА   куда класть картинки этикеток, журнал printer.jsonl и байты соединений\n"
    "  --status HEX  байт ответа на запрос состояния ESC ! ? (00 — готов)\n"
    "  --mute        не отвечать на запрос состояния\n"
    "  --dpi N       разрешение головки: 203 (8 точек на мм) или 300 (12)\n";

bool parseArgs(int argc, char** argv, Args& args) {
  bool status = false, mute = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i onto the value so that the loop does not read it again as an option; null when the
    // option is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    char* end = nullptr;
    if (a == "--port") {
      const char* v = value();
      if (!v) return false;
      long p = std::strtol(v, &end, 10);
      // Anything left after the digits refuses the argument: "91x" stops at the x. Port 0 passes
      // and lets the system pick a free one.
      if (*end || p < 0 || p > 65535) return false;
      args.port = int(p);
    } else if (a == "--out") {
      const char* v = value();
      if (!v) return false;
      args.out = v;
    } else if (a == "--status") {
      const char* v = value();
      if (!v) return false;
      long s = std::strtol(v, &end, 16);
      if (*end || s < 0 || s > 255) return false;
      args.printer.status = uint8_t(s);
      status = true;
    } else if (a == "--mute") {
      args.printer.status.reset();
      mute = true;
    } else if (a == "--dpi") {
      const char* v = value();
      if (!v) return false;
      args.printer.dpi = std::atoi(v);
      if (args.printer.dpi != 203 && args.printer.dpi != 300) return false;
    } else {
      return false;
    }
  }
  // Checked after the loop, so --status together with --mute is refused in either order.
  return !args.out.empty() && !(status && mute);
}

int listenOn(int port, int& actualPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // Lets a restarted printer bind its port again while old connections are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(fd, 16) < 0) {
    close(fd);
    return -1;
  }
  // For port 0 the real number exists only after bind, so it is read back from the socket.
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  actualPort = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parseArgs(argc, argv, args)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Output out(args.out);
  std::string error;
  if (!out.open(error)) {
    std::fprintf(stderr, "virtual-printer: %s\n", error.c_str());
    return 1;
  }
  out.removeReady();  // a marker left by an earlier run must not mislead anyone waiting

  // The pipe must exist before the handlers are installed, because a signal may arrive at once and
  // they write to it.
  if (pipe2(stopPipe, O_CLOEXEC) < 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Writing to a client that has gone then fails with EPIPE instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  int port = 0;
  int listener = listenOn(args.port, port);
  if (listener < 0) {
    std::fprintf(stderr, "virtual-printer: порт 127.0.0.1:%d не открыт: %s\n", args.port,
                 std::strerror(errno));
    return 1;
  }
  // Written only once the socket listens, so whoever sees the marker can connect straight away.
  if (!out.writeReady(port)) {
    std::fprintf(stderr, "virtual-printer: метка ready не записана в %s\n", args.out.c_str());
    return 1;
  }
  std::printf("virtual-printer: принтер на 127.0.0.1:%d, этикетки в %s\n", port, out.dir().c_str());
  std::fflush(stdout);

  // Connection can be neither copied nor moved, so the vector holds pointers and each object keeps
  // its address when the vector grows.
  std::vector<std::unique_ptr<Connection>> clients;
  for (;;) {
    // Rebuilt on every pass: slots 0 and 1 are fixed, and client k sits in slot k + 2.
    std::vector<pollfd> fds = {{stopPipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
    for (auto& c : clients) fds.push_back({c->fd(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      // The new client goes to the end and has no slot in this pass's fds, so the indexes used
      // below still match.
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients.push_back(std::make_unique<Connection>(fd, out, args.printer));
    }
    // Walk back to front so that closed clients can be removed in place.
    for (size_t i = fds.size(); i-- > 2;) {
      if (!fds[i].revents) continue;
      size_t k = i - 2;
      char buf[65536];
      // One read per client and pass, so a client that sends without pause does not hold up the
      // others.
      ssize_t n = recv(clients[k]->fd(), buf, sizeof buf, 0);
      if (n > 0) {
        clients[k]->received(buf, size_t(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        clients.erase(clients.begin() + long(k));  // finishes and logs the connection
      }
    }
  }
  // Connections refer to out, so they are finished while it is still open and before the marker
  // goes.
  clients.clear();
  close(listener);
  out.removeReady();
  return 0;
}
