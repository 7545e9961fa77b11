// A request's member held in storage of its own.
//
// Stored<T> behaves as a T value: copying a Stored copies the value into new
// storage, and assigning a Stored (or a T) gives the member new storage
// instead of overwriting the old one in place. Whoever shares the storage
// (storage()) keeps the value it refers to, so a reader that took a reference
// into a replaced value never sees the new value in its place or freed
// memory; such a reader is simply detached from the request.
//
// Read the value with *member or member->...; it converts to const T& where
// a function takes a T by constant reference.
#pragma once

#include <memory>
#include <utility>

namespace tavrin {

template <typename T>
class Stored {
public:
    Stored() : value_(std::make_shared<T>()) {}
    Stored(T value) : value_(std::make_shared<T>(std::move(value))) {}  // NOLINT: a value
    Stored(const Stored& other) : value_(std::make_shared<T>(*other.value_)) {}
    Stored(Stored&& other) : value_(std::exchange(other.value_, std::make_shared<T>())) {}

    Stored& operator=(const Stored& other) {
        if (this != &other) value_ = std::make_shared<T>(*other.value_);
        return *this;
    }
    Stored& operator=(Stored&& other) {
        if (this != &other) value_ = std::exchange(other.value_, std::make_shared<T>());
        return *this;
    }
    Stored& operator=(T value) {
        value_ = std::make_shared<T>(std::move(value));
        return *this;
    }

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    operator const T&() const { return *value_; }  // NOLINT: reads as the value

    //! The current storage; holding it keeps the current value alive.
    const std::shared_ptr<T>& storage() const { return value_; }

private:
    std::shared_ptr<T> value_;
};

}  // namespace tavrin
