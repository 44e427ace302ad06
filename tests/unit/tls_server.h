#pragma once
// Local TLS servers for the TLS client's tests: a private directory with a test CA that the
// client trusts through SSL_CERT_FILE, server certificates made with the openssl command, and
// `openssl s_server` processes on 127.0.0.1 that end by themselves after SERVER_LIFETIME_S.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tls_test {

constexpr unsigned SERVER_LIFETIME_S = 40;

// Certificates of the test directory; each signed one names localhost and 127.0.0.1.
constexpr const char* CERT_GOOD = "good";        // signed by the trusted CA
constexpr const char* CERT_ROGUE = "rogue";      // signed by a CA nobody trusts
constexpr const char* CERT_EXPIRED = "expired";  // trusted CA, validity ended yesterday
constexpr const char* CERT_ELSEWHERE = "other";  // trusted CA, names other.test / 127.0.0.2

inline std::string make_test_dir() {
  char tmpl[] = "/tmp/zorvik_tls_XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "";
}

// Generates the CAs and the certificates into dir; true when openssl made them all.
inline bool make_certificates(const std::string& dir) {
  std::string script =
      "set -e; cd '" + dir +
      "'\n"
      "key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $1.key; }\n"
      "ca() { key $1; openssl req -x509 -key $1.key -out $1.pem -days 2 -subj /CN=$1 "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign; }\n"
      "cert() { key $1; openssl req -new -key $1.key -subj /CN=$1 -out $1.csr\n"
      "  printf 'subjectAltName=%s\\n' \"$4\" > $1.ext\n"
      "  openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -days $3 "
      "-extfile $1.ext -out $1.pem; }\n"
      "ca trusted_ca; ca rogue_ca\n"
      "cert good trusted_ca 2 DNS:localhost,IP:127.0.0.1\n"
      "cert rogue rogue_ca 2 DNS:localhost,IP:127.0.0.1\n"
      "cert expired trusted_ca -1 DNS:localhost,IP:127.0.0.1\n"
      "cert other trusted_ca 2 DNS:other.test,IP:127.0.0.2\n";
  FILE* p = popen("timeout 60 bash -s >/dev/null 2>&1", "w");
  if (!p) return false;
  fputs(script.c_str(), p);
  return pclose(p) == 0;
}

inline void remove_dir(const std::string& dir) {
  if (!dir.empty()) system(("rm -rf '" + dir + "'").c_str());
}

inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool file_holds(const std::string& path, const std::string& word) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str().find(word) != std::string::npos;
}

// One s_server process. With www it serves the files of the test directory ("GET /name");
// without, it stays silent: its standard input is a pipe that this object holds open.
class Server {
 public:
  Server(const std::string& dir, const char* cert, bool www) {
    port_ = free_port();
    std::string log = dir + "/server_" + std::to_string(port_) + ".log";
    int in[2];
    if (port_ < 0 || pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      close(in[1]);
      FILE* out = fopen(log.c_str(), "w");
      if (out) dup2(fileno(out), 1), dup2(fileno(out), 2);
      if (chdir(dir.c_str()) != 0) _exit(127);
      alarm(SERVER_LIFETIME_S);  // survives exec: the server ends even if the test dies
      std::string accept = "127.0.0.1:" + std::to_string(port_);
      std::string c = std::string(cert) + ".pem", k = std::string(cert) + ".key";
      const char* argv[] = {"openssl", "s_server", "-accept", accept.c_str(),         "-cert",
                            c.c_str(), "-key",     k.c_str(), www ? "-WWW" : nullptr, nullptr};
      execvp("openssl", const_cast<char**>(argv));
      _exit(127);
    }
    close(in[0]);
    stdin_ = in[1];
    // Ready once it says so.
    for (int i = 0; i < 250 && pid_ > 0 && !file_holds(log, "ACCEPT"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ready_ = pid_ > 0 && file_holds(log, "ACCEPT");
  }
  ~Server() { stop(SIGTERM); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  // A silent server sends what is written here to its client; closing ends the connection.
  void say(const std::string& text) {
    if (stdin_ >= 0 && write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      close_input();
  }
  void close_input() {
    if (stdin_ >= 0) close(stdin_), stdin_ = -1;
  }
  // SIGSTOP freezes the server: it then reads nothing.
  void send(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // Ends the server; SIGKILL cuts its connections without a closing alert.
  void stop(int sig) {
    if (pid_ > 0) {
      kill(pid_, sig);
      kill(pid_, SIGCONT);  // a frozen server acts on nothing else
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    close_input();
  }

 private:
  int port_ = -1;
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

inline void set_trust(const std::string& dir) {
  setenv("SSL_CERT_FILE", (dir + "/trusted_ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", (dir + "/no_such_dir").c_str(), 1);
  signal(SIGPIPE, SIG_IGN);
}

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace tls_test
