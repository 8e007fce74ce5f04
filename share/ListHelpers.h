#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Freeing several owned objects together. A destructor cannot report a
// failure, so an object whose teardown may fail (closing a port, flushing a
// file) does that work in a Free() member that may raise an Exception; the
// helpers call Free() before destroying the object. The first failure must not
// keep the remaining objects alive, so failures of our Exception kind are
// collected as "ClassName: message" and raised together at the end as one
// Exception with the texts joined by ", ". Any other error passes at once.

template <typename T>
concept TFreeable = requires(T &object) {
    object.Free();
};

namespace ListHelpersDetail {
// Runs freeOne(0) ... freeOne(count - 1) with the collecting rules above.
void FreeEach(std::size_t count, const std::function<void(std::size_t)> &freeOne);

template <typename T> void TearDown(T &object) {
    if constexpr (TFreeable<T>)
        object.Free();
}
} // namespace ListHelpersDetail

// Frees every object of the list in order, skipping empty entries. The list
// gives up each object, also one whose Free() raised.
template <typename T> void FreeObjects(std::vector<std::unique_ptr<T>> &objects) {
    ListHelpersDetail::FreeEach(objects.size(), [&objects](std::size_t i) {
        std::unique_ptr<T> object = std::move(objects[i]);
        if (object)
            ListHelpersDetail::TearDown(*object);
    });
}

// As FreeObjects for a set of owner variables: a variable whose object was
// freed, or that was empty, ends up empty; one whose object raised in Free()
// keeps it, so the caller can still reach it.
template <typename... T> void FreeAndNilObjects(std::unique_ptr<T> &...variables) {
    const std::vector<std::function<void()>> steps{[&variables] {
        if (variables) {
            ListHelpersDetail::TearDown(*variables);
            variables.reset();
        }
    }...};
    ListHelpersDetail::FreeEach(steps.size(), [&steps](std::size_t i) { steps[i](); });
}
