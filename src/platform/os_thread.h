#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumio::platform {

using OsThreadEntry = void* (*)(void*);

// Starts a detached-later (joinable) pthread with the given stack size in bytes (0: the
// system default; sizes below PTHREAD_STACK_MIN are raised to it). Returns false on failure.
bool StartOsThread(std::size_t stackBytes, OsThreadEntry entry, void* arg, pthread_t* out);

// The kernel's id of the calling thread (never 0).
uint32_t CurrentOsThreadId();

// Sets the OS-visible name of the calling thread: the first 15 bytes of name, cut at a whole
// UTF-8 character.
void NameCurrentOsThread(const std::string& name);

}  // namespace lumio::platform
