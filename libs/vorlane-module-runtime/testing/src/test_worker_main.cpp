// A worker module for the runtime's tests. Its behaviour comes from the
// file "scenario.json" in its module root (or, installed, in its payload), so
// tests running in parallel each get their own: {"name": <scenario>, ...its parameters}.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quillet_testing/mdict_writer.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_runtime_testing/entry_line.hpp"
#include "vorlane_module_sdk/worker/worker_run.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using vorlane_model::json::Value;
using vorlane_module_sdk::worker::WorkerRun;
using namespace std::chrono_literals;
using vorlane_module_runtime_testing::entry_line;

struct Context {
  WorkerRun& run;
  const Value& scenario;
  std::vector<std::string> argv;
};

void write_out(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

[[noreturn]] void sleep_forever() {
  for (;;) std::this_thread::sleep_for(1h);
}

std::int64_t number(const Value& scenario, const char* key, std::int64_t fallback) {
  const auto found = scenario.find(key);
  return found != scenario.end() && found->is_number_integer() ? found->get<std::int64_t>()
                                                               : fallback;
}

std::string text(const Value& scenario, const char* key) {
  const auto found = scenario.find(key);
  return found != scenario.end() && found->is_string() ? found->get<std::string>() : "";
}

// A batch file of raw text, announced with the given ordinal and path.
bool announce(Context& c, const std::string& file, const std::string& text_bytes,
              std::uint64_t ordinal, const std::string& path) {
  const auto folder = c.run.outbox()->folder();
  std::ofstream(folder / file, std::ios::binary) << text_bytes;
  Value ref = {{"path", path},
               {"bytes", text_bytes.size()},
               {"sha256", vorlane_model::crypto::sha256_hex(text_bytes)},
               {"ordinal", std::to_string(ordinal)},
               {"type", "records"}};
  return c.run.send("artifact", ref).has_value();
}

Value summary(std::uint64_t entries, std::uint64_t resources) {
  return {{"entries", entries}, {"resources", resources}, {"warnings", 0}};
}

bool begin(Context& c, bool heartbeats = true) {
  for (std::int64_t i = 0; i < number(c.scenario, "pre_heartbeats", 0); ++i) {
    if (!c.run.send("heartbeat", nullptr)) return false;
  }
  if (heartbeats)
    c.run.start_heartbeats(std::chrono::milliseconds(number(c.scenario, "heartbeat_ms", 50)));
  if (!c.run.send("hello", c.run.hello_body(text(c.scenario, "contract").empty()
                                                ? "import_contract"
                                                : text(c.scenario, "contract"))))
    return false;
  return c.run.await_start().has_value();
}

// A normal import: `entries` articles in batches of `per_batch`, each batch
// with `resources` resource files of `resource_bytes` bytes.
int import_run(Context& c) {
  if (!begin(c)) return 2;
  const auto entries = number(c.scenario, "entries", 3);
  const auto per_batch = std::max<std::int64_t>(1, number(c.scenario, "per_batch", 2));
  const auto resources = number(c.scenario, "resources", 0);
  const auto resource_bytes = number(c.scenario, "resource_bytes", 100);
  std::uint64_t sent_resources = 0;
  for (std::int64_t first = 0; first < entries; first += per_batch) {
    std::vector<vorlane_module_contracts::import::ImportRecordV1> records;
    for (std::int64_t i = first; i < std::min(entries, first + per_batch); ++i) {
      auto line = entry_line("e" + std::to_string(i));
      records.push_back(*vorlane_module_contracts::import::ImportRecordV1::from_line(line));
    }
    for (std::int64_t r = 0; r < resources; ++r) {
      std::int64_t left = resource_bytes;
      auto ref = c.run.write_resource(
          "res-" + std::to_string(sent_resources),
          [&](std::span<char> chunk) -> vorlane_model::error::Result<std::size_t> {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk.size()));
            std::fill_n(chunk.data(), n, 'r');
            left -= static_cast<std::int64_t>(n);
            return n;
          });
      if (!ref) return 3;
      records.push_back({vorlane_module_contracts::import::ImportRecordV1::Resource{
          "key-" + std::to_string(sent_resources++), *ref}});
    }
    if (!c.run.send_batch(records)) return 4;
  }
  return c.run.send("complete", summary(entries, sent_resources)) ? 0 : 5;
}

int echo(Context& c, std::vector<std::string> items) {
  if (!begin(c)) return 2;
  Value list = Value::array();
  for (auto& item : items) list.push_back(item);
  return c.run.send("complete", list) ? 0 : 5;
}

std::vector<std::string> environment() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) names.emplace_back(*entry);
  return names;
}

std::vector<std::string> open_descriptors() {
  std::vector<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.push_back(entry.path().filename().string());
  }
  return fds;
}

int stderr_flood(Context& c) {
  const auto lines = number(c.scenario, "lines", 20000);
  std::string all;
  for (std::int64_t i = 0; i < lines; ++i) all += "line " + std::to_string(i) + "\n";
  all += "nonce=" + c.run.arguments().nonce;
  write_out(2, all);
  return 1;
}

int hello_variant(Context& c) {
  Value body = c.run.hello_body("import_contract");
  const auto variant = text(c.scenario, "variant");
  if (variant == "release_version") {
    const auto& v = c.run.manifest().version;
    body["version"] =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  } else if (variant == "upper_digest") {
    auto digest = c.run.manifest_sha256();
    for (auto& ch : digest) ch = static_cast<char>(std::toupper(ch));
    body["manifest_sha256"] = digest;
  } else if (variant == "contract_float") {
    body["import_contract"] = 1.0;
  } else if (variant == "contract_text") {
    body["import_contract"] = "1";
  } else if (variant == "array") {
    body = Value::array({body["module_id"], body["version"], body["target"], body["nonce"],
                         body["manifest_sha256"]});
  } else if (variant == "wrong_nonce") {
    body["nonce"] = "x";
  } else if (variant == "artifact_first") {
    return c.run.send("artifact", Value::object()) ? 0 : 1;
  }
  if (!c.run.send("hello", body)) return 1;
  sleep_forever();
}

// Writes the caller's pid as the host sees it (its own PID namespace may
// number it differently) into `path`, by a rename, with system calls only,
// so that a freshly forked child may call it.
void tell_pid(const std::string& path, const std::string& temporary) {
  std::array<char, 32> self{};
  const ssize_t length = ::readlink("/proc/self", self.data(), self.size());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || length <= 0) return;
  (void)!::write(fd, self.data(), static_cast<std::size_t>(length));
  ::close(fd);
  (void)::rename(temporary.c_str(), path.c_str());
}

void tell_pid(const std::filesystem::path& path) {
  tell_pid(path.string(), path.string() + ".tmp");
}

// The scenario's "tag" as the process name of the worker and everything it
// forks, so that a test finds every process of its run.
void take_tag(const Value& scenario) {
  const auto tag = text(scenario, "tag");
  if (!tag.empty()) (void)::prctl(PR_SET_NAME, tag.c_str());
}

// A grandchild that appends a line to `log` every 5 ms, for ever.
[[noreturn]] void keep_writing(const std::string& log) {
  for (;;) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, "x\n", 2);
      ::close(fd);
    }
    const timespec pause{0, 5'000'000};
    (void)::nanosleep(&pause, nullptr);
  }
}

void leave_grandchild(const std::filesystem::path& root, bool own_session, bool writing) {
  const std::string pid_file = (root / "grandchild.pid").string();
  const std::string temporary = pid_file + ".tmp";
  const std::string log = (root / "grandchild.log").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (own_session) (void)::setsid();
    tell_pid(pid_file, temporary);
    if (writing) keep_writing(log);
    for (;;) ::pause();
  }
  // The run must not end before the grandchild has left the group and told
  // its pid.
  while (!std::filesystem::exists(pid_file)) std::this_thread::sleep_for(1ms);
}

int grandchild(Context& c, bool own_session, bool writing = false) {
  take_tag(c.scenario);
  leave_grandchild(c.run.arguments().module_root, own_session, writing);
  if (!begin(c)) return 2;
  return c.run.send("complete", summary(0, 0)) ? 0 : 5;
}

// Joins its keeper's process group (the host's, where the host is its
// parent), finishes the conversation, then never ends on its own.
int leave_group(Context& c) {
  take_tag(c.scenario);
  (void)::setpgid(0, ::getpgid(::getppid()));
  tell_pid(c.run.arguments().module_root / "worker.pid");
  if (!begin(c)) return 2;
  (void)c.run.send("complete", summary(0, 0));
  sleep_forever();
}

// Allocates and touches "mib" MiB, 16 MiB at a time, then completes.
int allocate(Context& c) {
  take_tag(c.scenario);
  if (!begin(c)) return 2;
  std::vector<std::unique_ptr<char[]>> blocks;
  constexpr std::size_t kBlock = 16 << 20;
  for (std::int64_t got = 0; got < number(c.scenario, "mib", 1024); got += 16) {
    blocks.emplace_back(new char[kBlock]);
    std::fill_n(blocks.back().get(), kBlock, 'm');
  }
  return c.run.send("complete", summary(0, 0)) ? 0 : 5;
}

// Writes "mib" MiB into one file of its outbox, then completes.
int write_file(Context& c) {
  take_tag(c.scenario);
  if (!begin(c)) return 2;
  std::ofstream out(c.run.outbox()->folder() / "big", std::ios::binary);
  const std::string mebibyte(1 << 20, 'w');
  for (std::int64_t i = 0; i < number(c.scenario, "mib", 2); ++i) out << mebibyte << std::flush;
  return c.run.send("complete", summary(0, 0)) ? 0 : 5;
}

// Forks "count" children that sleep for ever; completes with a summary of
// the number it got as "entries" and the errno of the first fork that failed
// (0 if none did) as "warnings".
int fork_many(Context& c) {
  take_tag(c.scenario);
  if (!begin(c)) return 2;
  std::int64_t forked = 0;
  int refused = 0;
  for (std::int64_t i = 0; i < number(c.scenario, "count", 200); ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) ::pause();
    }
    if (pid < 0) {
      refused = errno;
      break;
    }
    ++forked;
  }
  Value counts = {{"entries", forked}, {"resources", 0}, {"warnings", refused}};
  return c.run.send("complete", counts) ? 0 : 5;
}

// Its ids as it sees them and whether it may write its working folder and
// read its module folder: uid, gid, "1" or "0", "1" or "0".
int echo_ids(Context& c) {
  const bool wrote = static_cast<bool>(std::ofstream("written-by-worker") << "w");
  const bool read =
      static_cast<bool>(std::ifstream(c.run.arguments().module_root / "module.json").get() != EOF);
  return echo(c, {std::to_string(::getuid()), std::to_string(::getgid()), wrote ? "1" : "0",
                  read ? "1" : "0"});
}

// Its limits as the kernel holds them, as texts: address space, data, file
// size, processes.
int echo_limits(Context& c) {
  std::vector<std::string> values;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA, RLIMIT_FSIZE, RLIMIT_NPROC}) {
    rlimit limit{};
    (void)::getrlimit(resource, &limit);
    values.push_back(limit.rlim_cur == RLIM_INFINITY ? "unlimited"
                                                     : std::to_string(limit.rlim_cur));
  }
  return echo(c, values);
}

int bad_path(Context& c) {
  if (!begin(c)) return 2;
  const auto folder = c.run.outbox()->folder();
  const std::string batch = entry_line("e0") + "\n";
  const auto path = text(c.scenario, "path");
  if (text(c.scenario, "how") == "link") {
    const auto outside = c.run.arguments().module_root / "outside.batch";
    std::ofstream(outside, std::ios::binary) << batch;
    std::filesystem::create_symlink(outside, folder / "batch-1");
    Value ref = {{"path", "batch-1"},
                 {"bytes", batch.size()},
                 {"sha256", vorlane_model::crypto::sha256_hex(batch)},
                 {"ordinal", "1"},
                 {"type", "records"}};
    (void)c.run.send("artifact", ref);
  } else {
    (void)announce(c, "batch-1", batch, 1, path);
  }
  sleep_forever();
}

// Announces a batch, then at once puts other bytes of the same size in its
// place by a rename, as a worker racing the host would.
int swap_batch(Context& c) {
  if (!begin(c)) return 2;
  const auto folder = c.run.outbox()->folder();
  const std::string good = entry_line("good") + "\n";
  const std::string evil = entry_line("evil") + "\n";
  if (!announce(c, "batch-1", good, 1, "batch-1")) return 3;
  std::ofstream(folder / "evil.tmp", std::ios::binary) << evil;
  std::error_code ignored;
  std::filesystem::rename(folder / "evil.tmp", folder / "batch-1", ignored);
  std::this_thread::sleep_for(200ms);
  return c.run.send("complete", summary(1, 0)) ? 0 : 5;
}

// Keeps the file it announces open and, once the host's sink has made the
// file "reading" in the module root, writes more into it and makes "grown":
// a worker adding to a file the host has already checked. With "grow":
// "batch" the batch of `entries` articles grows by 20 more; with
// "resource" the resource of a one-record batch grows by 100 bytes.
int grow_after_check(Context& c) {
  if (!begin(c)) return 2;
  const auto folder = c.run.outbox()->folder();
  const auto root = c.run.arguments().module_root;
  const bool resource = text(c.scenario, "grow") == "resource";
  std::string first;
  std::string more;
  if (resource) {
    first.assign(100, 'r');
    more.assign(100, 'r');
  } else {
    for (std::int64_t i = 0; i < number(c.scenario, "entries", 100); ++i)
      first += entry_line("e" + std::to_string(i)) + "\n";
    for (int i = 0; i < 20; ++i) more += entry_line("x" + std::to_string(i)) + "\n";
  }
  const auto name = resource ? "res-1" : "batch-1";
  const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 3;
  write_out(fd, first);
  std::jthread grower([&] {
    while (!std::filesystem::exists(root / "reading")) std::this_thread::sleep_for(1ms);
    write_out(fd, more);
    std::ofstream(root / "grown.tmp") << "grown";
    std::filesystem::rename(root / "grown.tmp", root / "grown");
  });
  const vorlane_module_contracts::wire::OutboxRefV1 ref{name, first.size(),
                                                        vorlane_model::crypto::sha256_hex(first),
                                                        "1", resource ? "resource" : "records"};
  if (resource) {
    const std::vector records = {vorlane_module_contracts::import::ImportRecordV1{
        vorlane_module_contracts::import::ImportRecordV1::Resource{"key-1", ref}}};
    if (!c.run.send_batch(records)) return 4;
  } else {
    if (!c.run.send("artifact", vorlane_model::json::to_value(ref))) return 4;
    if (!c.run.await_ack("1")) return 4;
  }
  return c.run.send("complete", summary(resource ? 0 : 120, resource ? 1 : 0)) ? 0 : 5;
}

int artifact_flood(Context& c) {
  if (!begin(c)) return 2;
  const auto batches = number(c.scenario, "batches", 300);
  for (std::int64_t i = 1; i <= batches; ++i) {
    if (!announce(c, "b" + std::to_string(i), entry_line("e" + std::to_string(i)) + "\n",
                  static_cast<std::uint64_t>(i), "b" + std::to_string(i)))
      return 3;
  }
  if (!c.run.await_ack(std::to_string(batches))) return 4;
  return c.run.send("complete", summary(static_cast<std::uint64_t>(batches), 0)) ? 0 : 5;
}

int error_reply(Context& c, bool first_begin = true) {
  if (first_begin && !begin(c)) return 2;
  Value error = {{"code", "worker_custom"},
                 {"message", "Своя ошибка"},
                 {"retryable", true},
                 {"job_id", "someone-else"},
                 {"details", {{"line", 7}}}};
  return c.run.send("error", error) ? 0 : 5;
}

// Hands over one batch, reports its error and exits at once, without waiting
// for the batch's "ack"; tells its pid to the test, which can then hold the
// host's hand-over until the worker is gone.
int error_after_batch(Context& c) {
  if (!begin(c)) return 2;
  tell_pid(c.run.arguments().module_root / "worker.pid");
  if (!announce(c, "batch-1", entry_line("e0") + "\n", 1, "batch-1")) return 3;
  return error_reply(c, false);
}

// Waits for the host's "cancel" (seen through the run's token), then answers
// with `reply`.
int answer_cancel(Context& c, const std::string& reply) {
  if (!begin(c)) return 2;
  while (!c.run.cancel_token().is_cancelled()) std::this_thread::sleep_for(5ms);
  if (reply == "complete") return c.run.send("complete", summary(0, 0)) ? 0 : 5;
  return error_reply(c, false);
}

// A first message numbered 3.
int sequence_gap(Context& c) {
  write_out(1, R"({"protocol_version":1,"job_id":")" + c.run.arguments().job_id +
                   R"(","sequence":"3","type":"heartbeat","body":null})" + "\n");
  sleep_forever();
}

int heartbeats_only(Context& c) {
  c.run.start_heartbeats(20ms);
  sleep_forever();
}

int hello_then_silence(Context& c) {
  if (!begin(c, false)) return 2;
  sleep_forever();
}

int long_line(Context&) {
  write_out(1, std::string(2 * 1024 * 1024, 'x'));
  sleep_forever();
}

int heartbeat_flood(Context& c) {
  if (!begin(c)) return 2;
  for (;;) {
    if (!c.run.send("heartbeat", nullptr)) return 3;
  }
}

// Says hello with its heartbeats running but never reads its input.
int deaf(Context& c) {
  c.run.start_heartbeats(20ms);
  if (!c.run.send("hello", c.run.hello_body("import_contract"))) return 2;
  sleep_forever();
}

int exit_mid_batch(Context& c) {
  if (!begin(c)) return 2;
  std::ofstream(c.run.outbox()->folder() / "batch-1", std::ios::binary) << "{\"type\":\"en";
  ::_exit(3);
}

// Ignores the cancel with its heartbeats running; tells its pid to the test.
int hang(Context& c) {
  if (!begin(c)) return 2;
  tell_pid(c.run.arguments().module_root / "worker.pid");
  sleep_forever();
}

// An import whose records come from the scenario as given: "lines" (record
// lines of one batch), "resource_files" ([key, bytes] pairs streamed into the
// outbox after them) and the "summary" it reports.
// Appends "<device> <inode> <link>" for each open descriptor to the
// scenario's "descriptors_file", when it names one: what the worker was
// given besides its pipes.
void report_descriptors(const Context& c) {
  const std::string report = text(c.scenario, "descriptors_file");
  if (report.empty()) return;
  std::ofstream out(report, std::ios::app);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0) continue;
    std::error_code error;
    out << info.st_dev << ' ' << info.st_ino << ' '
        << std::filesystem::read_symlink(entry.path(), error).string() << '\n';
  }
}

int scripted_import(Context& c) {
  report_descriptors(c);
  if (!begin(c)) return 2;
  std::vector<vorlane_module_contracts::import::ImportRecordV1> records;
  for (const auto& line : c.scenario.value("lines", Value::array())) {
    auto record =
        vorlane_module_contracts::import::ImportRecordV1::from_line(line.get<std::string>());
    if (!record) return 3;
    records.push_back(std::move(*record));
  }
  std::uint64_t written = 0;
  for (const auto& pair : c.scenario.value("resource_files", Value::array())) {
    std::string bytes = pair.at(1).get<std::string>();
    auto ref = c.run.write_resource(
        "res-" + std::to_string(written++),
        [&bytes](std::span<char> chunk) -> vorlane_model::error::Result<std::size_t> {
          const auto n = std::min(bytes.size(), chunk.size());
          std::copy_n(bytes.data(), n, chunk.data());
          bytes.erase(0, n);
          return n;
        });
    if (!ref) return 4;
    records.push_back({vorlane_module_contracts::import::ImportRecordV1::Resource{
        pair.at(0).get<std::string>(), *ref}});
  }
  if (!records.empty() && !c.run.send_batch(records)) return 5;
  return c.run.send("complete", c.scenario.value("summary", summary(0, 0))) ? 0 : 6;
}

Value result_member(const std::filesystem::path& file, const std::string& type,
                    const std::string& ordinal) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return {{"path", file.filename().string()},
          {"bytes", bytes.str().size()},
          {"sha256", vorlane_model::crypto::sha256_hex(bytes.str())},
          {"ordinal", ordinal},
          {"type", type}};
}

std::vector<quillet_testing::Entry> mdict_entries(const Value& scenario, const char* key,
                                                  std::vector<quillet_testing::Entry> fallback) {
  const auto found = scenario.find(key);
  if (found == scenario.end()) return fallback;
  std::vector<quillet_testing::Entry> entries;
  for (const auto& pair : *found) {
    entries.push_back({pair.at(0).get<std::string>(), pair.at(1).get<std::string>()});
  }
  return entries;
}

// After the pair is written, the output folder's name leads elsewhere, as
// "swap" says: "link" moves the folder aside and links its name to it;
// "folder" puts a copy of it under its name; "decoy" moves the still empty
// folder aside and links its name to a folder beside it that got the pair.
void swap_output(const std::filesystem::path& output, const std::string& swap) {
  auto aside = output;
  aside += ".aside";
  std::filesystem::rename(output, aside);
  if (swap == "folder") {
    std::filesystem::copy(aside, output);
  } else {
    std::filesystem::create_directory_symlink(
        swap == "decoy" ? output.parent_path() / "decoy" : aside, output);
  }
}

// An export: the MDX/MDD pair of the scenario's "articles" and "resources"
// written with the MDict test writer into the grant's output folder; with
// "third_file" a log beside them; with "swap" the folder's name then leads
// elsewhere (`swap_output`).
int export_run(Context& c) {
  c.run.start_heartbeats(50ms);
  if (!c.run.send("hello", c.run.hello_body("export_contract"))) return 2;
  auto start = c.run.await_start();
  if (!start) return 3;
  auto native = vorlane_model::json::from_value<vorlane_module_contracts::wire::NativePathV1>(
      start->body.at("output"));
  if (!native) return 4;
  const auto given = native->to_path();
  if (!given) return 4;
  const auto swap = text(c.scenario, "swap");
  const std::optional output = swap == "decoy" ? given->parent_path() / "decoy" : *given;
  if (swap == "decoy") std::filesystem::create_directory(*output);
  quillet_testing::MdictSpec mdx;
  quillet_testing::write_file(
      *output / "dictionary.mdx",
      quillet_testing::build_mdict(
          mdx, mdict_entries(c.scenario, "articles", {{"Проверка", "<p>Статья canary</p>"}})));
  quillet_testing::MdictSpec mdd;
  mdd.kind = quillet::types::FileKind::Mdd;
  quillet_testing::write_file(
      *output / "dictionary.mdd",
      quillet_testing::build_mdict(
          mdd, mdict_entries(c.scenario, "resources", {{"\\converter.css", "body{}"}})));
  if (c.scenario.value("third_file", false)) std::ofstream(*output / "export.log") << "log";
  Value result = {{"mdx", result_member(*output / "dictionary.mdx", "mdx", "1")},
                  {"mdd", result_member(*output / "dictionary.mdd", "mdd", "2")}};
  if (!swap.empty()) swap_output(*given, swap);
  return c.run.send("complete", result) ? 0 : 5;
}

// Lets a few of the host's loop passes go by after the cancel, then reports
// how many "cancel" messages came.
int count_cancels(Context& c) {
  if (!begin(c)) return 2;
  while (!c.run.cancel_requested()) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(120ms);
  Value error = {{"code", "worker_counted"},
                 {"message", "cancels"},
                 {"retryable", false},
                 {"job_id", nullptr},
                 {"details", {{"cancels", c.run.cancels_received()}}}};
  return c.run.send("error", error) ? 0 : 5;
}

// Sends acknowledged batches for ever after its hello, but no heartbeat.
int busy_without_heartbeats(Context& c) {
  if (!begin(c, false)) return 2;
  for (int i = 0;; ++i) {
    auto line = entry_line("e" + std::to_string(i));
    const std::vector records = {
        *vorlane_module_contracts::import::ImportRecordV1::from_line(line)};
    if (!c.run.send_batch(records)) return 3;
    std::this_thread::sleep_for(20ms);
  }
}

int run_scenario(Context& c) {
  static const std::map<std::string, std::function<int(Context&)>> kScenarios = {
      {"import", import_run},
      {"echo_args", [](Context& c) { return echo(c, c.argv); }},
      {"echo_env", [](Context& c) { return echo(c, environment()); }},
      {"echo_fds", [](Context& c) { return echo(c, open_descriptors()); }},
      {"silent", [](Context&) -> int { sleep_forever(); }},
      {"heartbeats_only", heartbeats_only},
      {"hello_then_silence", hello_then_silence},
      {"long_line", long_line},
      {"heartbeat_flood", heartbeat_flood},
      {"artifact_flood", artifact_flood},
      {"stderr_flood", stderr_flood},
      {"deaf", deaf},
      {"exit_mid_batch", exit_mid_batch},
      {"hang", hang},
      {"grandchild", [](Context& c) { return grandchild(c, false); }},
      {"setsid_grandchild", [](Context& c) { return grandchild(c, true); }},
      {"setsid_writer", [](Context& c) { return grandchild(c, true, true); }},
      {"leave_group", leave_group},
      {"allocate", allocate},
      {"write_file", write_file},
      {"fork_many", fork_many},
      {"echo_limits", echo_limits},
      {"echo_ids", echo_ids},
      {"bad_path", bad_path},
      {"swap_batch", swap_batch},
      {"grow_after_check", grow_after_check},
      {"hello_variant", hello_variant},
      {"error", [](Context& c) { return error_reply(c); }},
      {"error_after_batch", error_after_batch},
      {"cancel_then_complete", [](Context& c) { return answer_cancel(c, "complete"); }},
      {"cancel_then_error", [](Context& c) { return answer_cancel(c, "error"); }},
      {"sequence_gap", sequence_gap},
      {"scripted_import", scripted_import},
      {"export", export_run},
      {"count_cancels", count_cancels},
      {"busy_without_heartbeats", busy_without_heartbeats},
  };
  const auto scenario = kScenarios.find(text(c.scenario, "name"));
  return scenario == kScenarios.end() ? 64 : scenario->second(c);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> all(argv + 1, argv + argc);
  std::vector<std::string_view> views(all.begin(), all.end());
  auto arguments = vorlane_module_sdk::worker::WorkerArguments::parse(views);
  if (!arguments) return 65;
  std::stringstream content;
  {
    // Beside module.json in a test folder; inside the payload of a package
    // installed by the module manager, where every file lies in "payload/".
    const auto beside = arguments->module_root / "scenario.json";
    std::ifstream file(std::filesystem::exists(beside)
                           ? beside
                           : arguments->module_root / "payload" / "scenario.json");
    content << file.rdbuf();
  }
  auto scenario = vorlane_model::json::parse_value(content.str());
  if (!scenario) return 66;
  auto run = WorkerRun::open(*arguments);
  if (!run) return 67;
  Context context{**run, *scenario, all};
  const int status = run_scenario(context);
  std::fflush(nullptr);
  ::_exit(status);
}
