#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorlane_desktop::testing {

// One open descriptor of a process, as /proc shows it: the object it refers
// to by device and inode (a socket's inode for a socket), and its link text
// ("socket:[123]", a path, "pipe:[45]").
struct OpenDescriptor {
  int fd = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string target;
};

using ObjectId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

// The descriptors `pid` holds; empty when it has ended.
[[nodiscard]] std::vector<OpenDescriptor> open_descriptors(pid_t pid);

// The processes `pid` started and theirs in turn, with their names.
[[nodiscard]] std::vector<std::pair<pid_t, std::string>> descendants(pid_t pid);

// The inodes of the TCP sockets (IPv4 and IPv6) in `pid`'s network namespace
// that listen, or that are connections on a port one of them listens on: a
// server's listener and what it accepted.
[[nodiscard]] std::set<std::uint64_t> server_socket_inodes(pid_t pid);

}  // namespace vorlane_desktop::testing
