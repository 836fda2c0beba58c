// A mutex that remembers a holder which left by an exception. The mark never locks anyone out:
// each use decides whether the mark fails it (lock_unless_poisoned) or not (lock_ignoring_poison).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tray {

template <class T> class PoisonMutex {
public:
  // Holds the lock; marks the mutex when it is destroyed by an escaping exception.
  class Guard {
  public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

  private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  Guard lock_ignoring_poison() { return Guard(*this); }

  // None, with the lock already given back, when a holder left by an exception.
  std::optional<Guard> lock_unless_poisoned() {
    Guard guard(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

  bool is_poisoned() const { return poisoned_; }
  void clear_poison() { poisoned_ = false; }

private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

// For a lock that guards a section rather than a value.
struct NoData {};

} // namespace tray
