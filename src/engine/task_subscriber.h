#pragma once

#include <functional>

#include "engine/task_facts.h"

namespace lumio {

// Whoever follows tasks: a face, a store, a test. Facts arrive on the thread the subscriber
// chose when it subscribed, one after another, in the order the engine reported them.
class TaskSubscriber {
public:
    virtual ~TaskSubscriber() = default;
    virtual void OnTaskFact(const TaskFact& fact) = 0;
};

// Runs a piece of work on the subscriber's thread, after what it was given before.
using FactDispatch = std::function<void(std::function<void()>)>;

}  // namespace lumio
