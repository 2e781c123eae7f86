// The session bus on a private bus daemon: an object described by plain structs, served on one
// thread that waits the way the player's main loop does (until the watcher wakes it), and
// reached by busctl, the desktop's own client, and by a second connection that hands over a
// call without waiting for a reply.
#include "platform/session_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/private_bus.h"

namespace platform {
namespace {

constexpr const char* kName = "org.ardentx.Test";
constexpr const char* kPath = "/org/ardentx/Test";
constexpr const char* kInterface = "org.ardentx.Test";

// An object whose state the test changes and reads through the server's thread.
class Counter : public BusObject {
 public:
  std::string Call(const std::string& interface, const std::string& method,
                   const std::vector<BusValue>& args) override {
    if (method == "Refuse") return "org.freedesktop.DBus.Error.NotSupported";
    calls.push_back(method);
    for (const BusValue& a : args) this->args.push_back(a);
    return {};
  }
  BusValue Get(const std::string&, const std::string& property) override {
    if (property == "Count") return count;
    if (property == "Name") return std::string("counter");
    if (property == "Level") return level;
    if (property == "Tags") return std::vector<std::string>{"a", "b c"};
    return BusDict{{"trackid", BusObjectPath{"/t/" + std::to_string(count)}},
                   {"length", int64_t{count * 1000}},
                   {"title", std::string("Tëst")}};
  }
  void Set(const std::string&, const std::string& property, const BusValue& value) override {
    if (property == "Level") level = std::get<double>(value);
  }

  int64_t count = 3;
  double level = 1.0;
  std::vector<std::string> calls;
  std::vector<BusValue> args;
};

std::vector<BusInterface> CounterInterfaces() {
  BusInterface i{kInterface, {}, {}, {}};
  i.methods = {{"Hit", "", ""},
               {"Add", "sxo", std::string("Text\0Amount\0Where\0", 19)},
               {"Open", "as", std::string("Paths\0", 6)},
               {"Refuse", "", ""}};
  i.properties = {{"Count", "x", PropertyChange::kSignalled, false},
                  {"Name", "s", PropertyChange::kConstant, false},
                  {"Level", "d", PropertyChange::kSilent, true},
                  {"Tags", "as", PropertyChange::kConstant, false},
                  {"Info", "a{sv}", PropertyChange::kSignalled, false}};
  i.signals = {{"Moved", "x"}};
  return {i};
}

// The bus served on a thread of its own, which sleeps until the watcher wakes it, like the
// player's main thread. Tasks run on that thread between looks at the bus.
class Server {
 public:
  Server() {
    thread_ = std::thread([this] {
      bus_ = SessionBus::Connect();
      if (bus_) {
        ok_ = bus_->RequestName(kName) && bus_->AddObject(kPath, CounterInterfaces(), counter_);
        bus_->Watch([this] { Wake(); });
      }
      std::unique_lock lock(mu_);
      started_ = true;
      cv_.notify_all();
      while (!quit_) {
        cv_.wait(lock, [this] { return woken_ || quit_; });
        woken_ = false;
        while (!tasks_.empty()) {
          auto task = std::move(tasks_.front());
          tasks_.pop_front();
          lock.unlock();
          task();
          lock.lock();
        }
        lock.unlock();
        if (bus_) bus_->ProcessIfReady();
        lock.lock();
      }
      lock.unlock();
      bus_.reset();
    });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return started_; });
  }
  ~Server() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool ok() const { return ok_; }

  // Runs `task` on the server's thread and returns once it has run.
  void Run(std::function<void(SessionBus&, Counter&)> task) {
    std::atomic<bool> done{false};
    {
      std::lock_guard lock(mu_);
      tasks_.push_back([&] {
        task(*bus_, counter_);
        done.store(true);
      });
    }
    Wake();
    while (!done.load()) std::this_thread::yield();
  }

 private:
  void Wake() {
    std::lock_guard lock(mu_);
    woken_ = true;
    cv_.notify_all();
  }

  std::thread thread_;
  std::unique_ptr<SessionBus> bus_;
  Counter counter_;  // the server thread's only
  bool ok_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, woken_ = false, quit_ = false;
  std::deque<std::function<void()>> tasks_;
};

// busctl's answer, one line.
std::string Busctl(std::vector<std::string> args) {
  args.insert(args.begin(), {"busctl", "--user"});
  axtest::Child busctl(args);
  return busctl.FirstLine();
}
std::string Property(const char* name) {
  return Busctl({"get-property", kName, kPath, kInterface, name});
}

TEST(SessionBus, ServesMethodsPropertiesAndTheirChanges) {
  axtest::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Server server;
  ASSERT_TRUE(server.ok());

  struct Case {
    const char* property;
    const char* expected;
  };
  const Case cases[] = {
      {"Count", "x 3"},
      {"Name", "s \"counter\""},
      {"Level", "d 1"},
      {"Tags", "as 2 \"a\" \"b c\""},
      // busctl writes the bytes of "ë" in octal.
      {"Info", "a{sv} 3 \"trackid\" o \"/t/3\" \"length\" x 3000 \"title\" s \"T\\303\\253st\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Property(c.property), c.expected) << c.property;

  // Arguments arrive in order, of their types; an error name goes back as an error.
  EXPECT_EQ(Busctl({"call", kName, kPath, kInterface, "Hit"}), "");
  Busctl({"call", "--", kName, kPath, kInterface, "Add", "sxo", "ünï", "-7", "/a/b"});
  Busctl({"call", kName, kPath, kInterface, "Open", "as", "2", "/x y.dsf", "rel"});
  axtest::Child refused({"busctl", "--user", "call", kName, kPath, kInterface, "Refuse"});
  EXPECT_NE(refused.ExitCode(), 0);
  server.Run([](SessionBus&, Counter& c) {
    EXPECT_EQ(c.calls, (std::vector<std::string>{"Hit", "Add", "Open"}));
    EXPECT_EQ(c.args, (std::vector<BusValue>{std::string("ünï"), int64_t{-7}, BusObjectPath{"/a/b"},
                                             std::vector<std::string>{"/x y.dsf", "rel"}}));
  });

  // A write of a writable property is handed over; PropertiesChanged carries the new values of
  // the signalled properties named.
  Busctl({"set-property", kName, kPath, kInterface, "Level", "d", "0.5"});
  EXPECT_EQ(Property("Level"), "d 0.5");
  axtest::Child monitor({"busctl", "--user", "--json=short", "monitor", kName});
  ASSERT_TRUE(monitor.running());
  // The monitor is listening once it has seen one of our calls go by.
  bool listening = false;
  for (int i = 0; i < 40 && !listening; ++i) {
    Busctl({"call", kName, kPath, kInterface, "Hit"});
    listening = monitor.WaitForMatch(
        [](const std::string& l) { return l.find("\"Hit\"") != std::string::npos; }, 0.5);
  }
  ASSERT_TRUE(listening);
  server.Run([](SessionBus& bus, Counter& c) {
    c.count = 4;
    bus.EmitPropertiesChanged(kPath, kInterface, {"Count", "Info"});
  });
  EXPECT_TRUE(monitor.WaitForMatch([](const std::string& l) {
    return l.find("PropertiesChanged") != std::string::npos &&
           l.find("\"/t/4\"") != std::string::npos && l.find("4000") != std::string::npos;
  })) << "no PropertiesChanged with the new values";
}

TEST(SessionBus, AClientHandsOverACallWithoutWaiting) {
  axtest::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Server server;
  ASSERT_TRUE(server.ok());
  std::unique_ptr<SessionBus> client = SessionBus::Connect();
  ASSERT_TRUE(client);
  EXPECT_FALSE(client->WaitForOwner("org.ardentx.Nobody", 50));
  ASSERT_TRUE(client->WaitForOwner(kName, 20000));
  ASSERT_TRUE(client->Send(kName, kPath, kInterface, "Open",
                           {std::vector<std::string>{"/music/a.dsf", "/music/b"}}));
  client.reset();  // the call is on its way: the sender may end at once
  bool arrived = false;
  for (int i = 0; i < 2000 && !arrived; ++i) {
    server.Run([&](SessionBus&, Counter& c) { arrived = !c.calls.empty(); });
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(arrived);
  server.Run([](SessionBus&, Counter& c) {
    EXPECT_EQ(c.args,
              (std::vector<BusValue>{std::vector<std::string>{"/music/a.dsf", "/music/b"}}));
  });
}

TEST(SessionBus, NoneWithoutABus) {
  axtest::NoSessionBus none;
  std::string error;
  EXPECT_EQ(SessionBus::Connect(&error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
