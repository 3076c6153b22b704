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

// Sets the process's heap (glibc's allocator) so that buffers of up to
// 16 MiB, such as the sorted sphere's keys and the sort's scratch of a list of
// up to about a million reflexions, come from the heap and not from a mapping
// of their own, and so that the heap keeps up to 64 MiB given back at its top:
// such a buffer, given back after every recompute, is handed out again on
// pages already touched rather than faulted and zeroed afresh on every change
// of mode. Larger buffers (the list of a large crystal) keep mappings of
// their own. Called once at start, before anything large is allocated.
void KeepFreedBuffersOnTheHeap();

// Reserves room for n elements, the fresh storage advised as above before
// anything is written to it.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t n)
{
    if (v.capacity() >= n) return;
    v.reserve(n);
    AdviseLargePages(v.data(), v.capacity() * sizeof(T));
}
