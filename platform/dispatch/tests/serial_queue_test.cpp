/*
 * Checks the serial queue from outside: task order, the thread tasks run on, the label, and
 * destruction from within a task. Tasks record what they see in locals captured by reference, and
 * the tests look at the results once the work is done. The last test covers the case where the
 * queue's destructor runs on the queue's own thread.
 */
#include "platform/dispatch.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using platform::dispatch::SerialQueue;

TEST(SerialQueue, RunsTasksInOrderOneAtATimeOnOneThread) {
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        SerialQueue queue("com.example.test.order");
        // Queued from several threads at once; each thread's tasks keep their order.
        std::vector<std::thread> producers;
        std::mutex m;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < 50; ++i) {
                    queue.async([&, p, i] {
                        // fetch_add returns the count before the addition, so anything but 0 means
                        // another task is still between its two counter updates.
                        if (running.fetch_add(1) != 0) overlapped = true;
                        {
                            std::lock_guard lock(m);
                            // Producer and position share one number: 2007 is task 7 of producer
                            // 2.
                            order.push_back(p * 1000 + i);
                            threads.insert(std::this_thread::get_id());
                        }
                        running.fetch_sub(1);
                    });
                }
            });
        }
        for (auto& t : producers) t.join();
    }  // the destructor runs what is queued before it returns
    ASSERT_EQ(order.size(), 200u);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    int last[4] = {-1, -1, -1, -1};
    for (int v : order) {
        // Producers interleave freely, so order is compared only within each one: 2007 needs
        // last[2] below 7. Starting at -1 lets task 0 pass.
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
}

TEST(SerialQueue, KnowsItsLabelAndWhetherTheCallerIsOnIt) {
    SerialQueue queue("com.example.test.label");
    EXPECT_EQ(queue.label(), "com.example.test.label");
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(platform::dispatch::currentQueueLabel(), "");
    std::promise<std::pair<bool, std::string>> seen;
    queue.async([&] { seen.set_value({queue.isCurrent(), platform::dispatch::currentQueueLabel()}); });
    // get() blocks until the task has stored its pair, so both values were taken on the queue's
    // thread.
    auto [current, label] = seen.get_future().get();
    EXPECT_TRUE(current);
    EXPECT_EQ(label, "com.example.test.label");
}

TEST(SerialQueue, LastReferenceDroppedByItsOwnTaskDoesNotDeadlock) {
    auto queue = std::make_shared<SerialQueue>("com.example.test.self");
    std::promise<void> released;
    std::weak_ptr<SerialQueue> weak = queue;
    queue->async([q = queue]() mutable {
        q.reset();  // not the last one yet: the test still holds it
    });
    // Hand the last reference to a task, then let go here.
    queue->async([q = std::move(queue), &released]() mutable {
        // This drops the last reference, so the destructor runs here on the queue's own thread. It
        // detaches, since a thread joining itself could never finish.
        q.reset();
        released.set_value();
    });
    // The time limit turns a hang into a failed test.
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(weak.expired());
}
