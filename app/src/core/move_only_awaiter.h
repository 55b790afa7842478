#pragma once
// A member every awaiter of ours carries, so that it can be moved but not copied. A QCoro
// coroutine reaches its awaiter through a reference, and GCC 12 then suspends a copy of it: an
// awaiter awaited by name or through `*p` was copied, and waking the original resumed nothing.
// Without a copy constructor GCC rejects such a co_await, which fails its check of the module.
// Awaiters are awaited as tasks are, with std::move or as returned values; GCC moves them into
// the coroutine, so what the waking side must find (the waiting handle, a result) lives behind a
// pointer.
struct MoveOnlyAwaiter {
  MoveOnlyAwaiter() = default;
  MoveOnlyAwaiter(MoveOnlyAwaiter&&) = default;
  MoveOnlyAwaiter& operator=(MoveOnlyAwaiter&&) = default;
};
