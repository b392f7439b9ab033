/*
 * Reads Linux's /proc to tell which processes descend from a given one, which files and sockets a
 * process holds open, and which socket inodes belong to listening TCP ports. The inodes from
 * open_descriptors and server_socket_inodes can be compared, because both are the kernel's socket
 * inode numbers. Nothing is locked while reading, so processes and descriptors may vanish midway;
 * most such entries are skipped.
 */
#include "vorlane_desktop_testing/process_descriptors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace vorlane_desktop::testing {

namespace {

namespace fs = std::filesystem;

// Every running process, under the pid of its parent.
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process that ended since the folder was listed has no line to read and is left out.
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Parsing starts after the last parenthesis: "12 (a) b) S 7" leaves " S 7", so state is S,
    // parent is 7 and the pair (7, 12) is stored.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, std::stoi(name));
  }
  return children;
}

std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct TcpLine {
  std::uint32_t local_port = 0;
  bool listening = false;
  std::uint64_t inode = 0;
};

std::vector<TcpLine> tcp_lines(const fs::path& table) {
  std::vector<TcpLine> lines;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    TcpLine parsed;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> parsed.inode))
      continue;
    // Address and port are hexadecimal, split by the last colon: "0100007F:1F90" gives port 8080.
    parsed.local_port =
        static_cast<std::uint32_t>(std::stoul(local.substr(local.rfind(':') + 1), nullptr, 16));
    parsed.listening = state == "0A";
    lines.push_back(parsed);
  }
  return lines;
}

}  // namespace

std::vector<OpenDescriptor> open_descriptors(pid_t pid) {
  std::vector<OpenDescriptor> found;
  std::error_code error;
  const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    OpenDescriptor descriptor;
    descriptor.fd = std::stoi(entry.path().filename().string());
    struct stat info {};
    // stat follows the link, so device and inode are those of the open file itself, not of the
    // /proc entry.
    if (::stat(entry.path().c_str(), &info) != 0) continue;  // closed meanwhile
    descriptor.device = info.st_dev;
    descriptor.inode = info.st_ino;
    descriptor.target = fs::read_symlink(entry.path(), error).string();
    found.push_back(std::move(descriptor));
  }
  return found;
}

// Walks one snapshot of the process table with a stack. `pid` itself is not in the answer, and a
// parent comes before its own children. A name is empty when its process ended after the snapshot.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t pid) {
  const auto children = children_by_parent();
  std::vector<std::pair<pid_t, std::string>> found;
  std::vector<pid_t> pending = {pid};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [from, to] = children.equal_range(parent);
    for (auto child = from; child != to; ++child) {
      found.emplace_back(child->second, process_name(child->second));
      pending.push_back(child->second);
    }
  }
  return found;
}

// The tables cover the process's whole network namespace, so the set may also hold sockets of
// other processes.
std::set<std::uint64_t> server_socket_inodes(pid_t pid) {
  const fs::path net = "/proc/" + std::to_string(pid) + "/net";
  std::vector<TcpLine> lines = tcp_lines(net / "tcp");
  for (const auto& line : tcp_lines(net / "tcp6")) lines.push_back(line);
  std::set<std::uint32_t> ports;
  for (const auto& line : lines)
    if (line.listening) ports.insert(line.local_port);
  std::set<std::uint64_t> inodes;
  // Accepted connections share the listener's local port and so are included; a client's end has
  // its own port and is not. Inode 0 marks entries without a socket, such as those in TIME_WAIT.
  for (const auto& line : lines)
    if (ports.contains(line.local_port) && line.inode != 0) inodes.insert(line.inode);
  return inodes;
}

}  // namespace vorlane_desktop::testing
