// A printer on a socket, as the old network printers were (the spooler's
// socket:// devices): listens on 127.0.0.1:PORT and keeps the bytes of each
// connection in DIR/N.raw, N counting from 1. For the spooler test's raw
// queue; it is stopped by a signal.
//   spooler_raw_printer PORT DIR
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: spooler_raw_printer PORT DIR\n");
    return 2;
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another address
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    std::perror("spooler_raw_printer: cannot listen");
    return 1;
  }
  for (int job = 1;; ++job) {
    int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    const std::string path = std::string(argv[2]) + "/" + std::to_string(job) + ".raw";
    const std::string part = path + ".part";  // whole when it has its name
    std::FILE* out = std::fopen(part.c_str(), "wb");
    char buffer[4096];
    ssize_t n;
    while ((n = read(connection, buffer, sizeof buffer)) > 0)
      if (out) std::fwrite(buffer, 1, static_cast<std::size_t>(n), out);
    if (out && std::fclose(out) == 0) std::rename(part.c_str(), path.c_str());
    close(connection);
  }
}
