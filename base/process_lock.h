// Locks and marks shared by the processes of one user: named mutexes in the
// Windows session's namespace ("Local\" + name), flock()ed files on Linux.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace dv {

// Held from construction to destruction, by the constructing thread (a Windows
// mutex belongs to the thread that took it).
class ProcessLock {
 public:
  enum class State {
    Held,
    Abandoned,   // held: its earlier owner died without letting it go
    Busy,        // another process kept it for the whole limit
    NoLock,      // no lock could be made or opened: error() says why
    WaitFailed,  // the wait itself failed: error() says why
  };

  // Session: the processes of the signed-in user ("Local\"). Machine: those of
  // every signed-in user, for what they share, such as a USB or COM printer
  // ("Global\", open to all authenticated users; "Local\" where the system
  // refuses that). On Linux both are the lock file.
  enum class Scope { Session, Machine };

  // Waits at most `limit`; when the lock cannot be had in time (or at all) the
  // caller decides whether to go on without it.
  ProcessLock(const std::string& name, const std::filesystem::path& lockFile,
              std::chrono::milliseconds limit = std::chrono::seconds(10),
              Scope scope = Scope::Session);
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  State state() const { return state_; }
  bool locked() const { return state_ == State::Held || state_ == State::Abandoned; }
  const std::optional<Error>& error() const { return error_; }

 private:
  intptr_t handle_ = -1;
  State state_ = State::NoLock;
  std::optional<Error> error_;
};

// A mark whose mere existence tells other processes that this one runs; never
// waited for. The system drops it when its holder ends.
class SessionMark {
 public:
  enum class State {
    Ours,
    Elsewhere,    // another process holds it
    Unavailable,  // it could not be made: nobody can be told apart
  };
  SessionMark(const std::string& name, const std::filesystem::path& lockFile);
  ~SessionMark();
  SessionMark(const SessionMark&) = delete;
  SessionMark& operator=(const SessionMark&) = delete;
  State state() const { return state_; }

 private:
  intptr_t handle_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace dv
