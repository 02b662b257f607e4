#pragma once

// The scoped lock lives with the thread library; this name stays for the downloading job.
#include "core/semaphore_lock.h"
