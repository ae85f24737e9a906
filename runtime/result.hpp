/*
 * Holds either a T or an E in one variant, with index 0 for the value and 1 for the error. Failure
 * marks which side a constructor argument belongs to.
 */
#pragma once
// A value or an error: the return type of every operation whose failure is a value.
#include <cassert>
#include <utility>
#include <variant>

namespace runtime {

template <class E>
struct Failure {
    E error;
};

// Lets `Failure{err}` deduce E from its argument.
template <class E>
Failure(E) -> Failure<E>;

template <class T, class E>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    // Any Failure<F> whose F converts to E can be returned where Result<T, E> is expected.
    template <class F>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The asserts check the side only when NDEBUG is not defined; otherwise std::get throws
    // std::bad_variant_access on the wrong side.
    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    // Called on an rvalue Result, this moves the value out instead of copying it.
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    E& error() & { assert(!ok()); return std::get<1>(state_); }
    const E& error() const& { assert(!ok()); return std::get<1>(state_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> state_;
};

// Success without a value.
struct Ok {};

}  // namespace runtime
