// Large pages for large buffers: filling tens of megabytes of fresh memory
// page by page takes thousands of page faults (in a virtual machine several
// microseconds each); on 2 MiB pages it takes a few dozen.
#pragma once
#include <cstddef>
#include <vector>

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with large pages where it offers them on request (Linux's transparent huge
// pages); pages already written keep what they have. Nothing elsewhere.
void AdviseLargePages(void* data, std::size_t bytes);

// Reserves room for n elements, the fresh storage advised as above before
// anything is written to it.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t n)
{
    if (v.capacity() >= n) return;
    v.reserve(n);
    AdviseLargePages(v.data(), v.capacity() * sizeof(T));
}
