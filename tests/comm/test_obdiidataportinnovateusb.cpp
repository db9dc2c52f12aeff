/*
 * Tests a USB data port against a simulated device, then the control device and named lock classes
 * on the real system. The test thread puts chunks into a shared state, and the port's reader
 * thread fetches them through a fake handle whose read request blocks like a driver call. One
 * mutex and one condition variable guard that state and wake both sides. Tests stay in step by
 * counting read requests rather than sleeping: once request n + 1 arrives, chunk n is in the
 * port's buffer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/obdiidataportinnovateusb.h"
#include "comm/platform/pcontroldevice.h"
#include "comm/platform/pnamedlock.h"
#include "comm/tracerecorder.h"

namespace {

using Port = ObdiiDataPortInnovateUsb;
using Clock = std::chrono::steady_clock;

// The LM-2 and its driver as the port sees them: read requests block until
// the device has a chunk or a channel request arrives on any handle.
struct Lm2State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::vector<uint8_t>> pending;
    std::vector<std::pair<uint32_t, uint32_t>> requests;  // channel requests (code, input)
    std::vector<std::vector<uint8_t>> writes;
    std::vector<std::pair<uint32_t, uint32_t>> readShapes;  // (input, size) of read requests
    int readRequests = 0;
    int openHandles = 0;
    // Counts channel requests. A blocked read remembers the value it started with and returns once
    // it differs, so nothing has to be reset for the next read.
    uint64_t channelGeneration = 0;
    bool present = true;
    // Makes reads and writes fail, while channel requests still succeed, so a port can run its
    // closing sequence after the device is gone.
    bool unplugged = false;
    std::string lockDirectory;

    void Deliver(std::vector<uint8_t> chunk)
    {
        std::lock_guard<std::mutex> lock(m);
        pending.push_back(std::move(chunk));
        cv.notify_all();
    }
    // Waits until the reader thread has asked for its n-th chunk, which means
    // every earlier chunk is in the port's buffer.
    bool WaitForReadRequest(int n)
    {
        std::unique_lock<std::mutex> lock(m);
        // The limit of 5 seconds turns a stuck reader into a failed test instead of a hanging run.
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return readRequests >= n; });
    }
};

class FakeHandle : public ObdiiInnovateUsbDevice {
public:
    explicit FakeHandle(std::shared_ptr<Lm2State> state) : m_State(std::move(state))
    {
        std::lock_guard<std::mutex> lock(m_State->m);
        ++m_State->openHandles;
    }
    ~FakeHandle() override
    {
        std::lock_guard<std::mutex> lock(m_State->m);
        --m_State->openHandles;
        // Wakes a test that waits for the handle count to drop, as the unplug test does.
        m_State->cv.notify_all();
    }
    bool Request(uint32_t code, uint32_t input, uint8_t* buffer, uint32_t size, uint32_t* transferred) override
    {
        std::unique_lock<std::mutex> lock(m_State->m);
        Lm2State& s = *m_State;
        *transferred = 0;
        if (code == Port::kRequestRead) {
            // Counted before blocking, so a waiting test sees the request as soon as the reader
            // asks, not when data comes.
            ++s.readRequests;
            s.readShapes.emplace_back(input, size);
            s.cv.notify_all();
            uint64_t generation = s.channelGeneration;
            // The wait releases the mutex, which lets another handle send channel requests or a
            // test deliver data meanwhile. Unplugging is tested first afterwards, so chunks still
            // queued at that moment are not handed out.
            s.cv.wait(lock, [&] { return !s.pending.empty() || s.unplugged || s.channelGeneration != generation; });
            if (s.unplugged)
                return false;
            if (s.pending.empty())
                return true;  // ended by the closing sequence
            std::vector<uint8_t> chunk = std::move(s.pending.front());
            s.pending.pop_front();
            // Copies at most the requested size. The chunk has already left the queue, so a longer
            // one would lose its tail: 100 bytes read with size 64 would drop 36.
            uint32_t n = chunk.size() < size ? static_cast<uint32_t>(chunk.size()) : size;
            std::copy(chunk.begin(), chunk.begin() + n, buffer);
            *transferred = n;
            return true;
        }
        if (code == Port::kRequestWrite) {
            // Only input 3 is accepted for writes, so a port that wrote with a different one would
            // fail the write test.
            if (input != 3 || s.unplugged)
                return false;
            s.writes.emplace_back(buffer, buffer + size);
            *transferred = size;
            return true;
        }
        s.requests.emplace_back(code, input);
        ++s.channelGeneration;
        s.cv.notify_all();
        return true;
    }

private:
    std::shared_ptr<Lm2State> m_State;
};

// Each instance has its own lock object, but all use the directory from the shared state. Two
// ports in one process therefore compete as two users would.
class FakeLm2 : public ObdiiInnovateUsbDriver {
public:
    explicit FakeLm2(std::shared_ptr<Lm2State> state) : m_State(std::move(state)) {}
    bool AcquireUserLock() override { return m_Lock.TryAcquire(m_State->lockDirectory.c_str(), "LM-2 USB Semaphore"); }
    void ReleaseUserLock() override { m_Lock.Release(); }
    ObdiiInnovateUsbDevice* OpenDevice() override
    {
        {
            // The inner block ends the lock before the handle is made: the FakeHandle constructor
            // takes the same mutex, and locking it twice from one thread would deadlock.
            std::lock_guard<std::mutex> lock(m_State->m);
            if (!m_State->present)
                return nullptr;
        }
        return new FakeHandle(m_State);
    }

private:
    std::shared_ptr<Lm2State> m_State;
    PNamedLock m_Lock;
};

// Makes n consecutive values that wrap after 255, so Bytes(250, 8) runs from 250 to 255 and then
// 0, 1. Lost or reordered data shows up as a break in the run.
std::vector<uint8_t> Bytes(uint8_t first, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// The expected (code, input) pairs in order: for each input from 0 to 3, the same two codes.
// Opening sends this once, and closing sends it again.
const std::vector<std::pair<uint32_t, uint32_t>> kChannelSequence = {
    {0x22203D, 0}, {0x222035, 0}, {0x22203D, 1}, {0x222035, 1},
    {0x22203D, 2}, {0x222035, 2}, {0x22203D, 3}, {0x222035, 3},
};

class InnovateUsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place. A new directory
        // per test keeps lock files of parallel runs apart.
        char folder[] = "/tmp/drivalto-lm2-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        state->lockDirectory = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + state->lockDirectory + "'").c_str()); }

    std::unique_ptr<Port> NewPort() { return std::unique_ptr<Port>(new Port(0, new FakeLm2(state))); }
    // Returns with the reader already waiting for its first chunk, so request counts in the tests
    // start at 1. It uses EXPECT because the ASSERT macros need a function that returns void.
    std::unique_ptr<Port> OpenedPort()
    {
        auto port = NewPort();
        EXPECT_TRUE(port->Open());
        EXPECT_TRUE(state->WaitForReadRequest(1));
        return port;
    }

    std::shared_ptr<Lm2State> state = std::make_shared<Lm2State>();
};

TEST_F(InnovateUsbTest, OpenRunsTheChannelSequenceAndCloseEndsTheReader)
{
    auto port = NewPort();
    EXPECT_EQ(port->GetPortType(), PDATAPORT_TYPE_INNOVATE_USB);
    EXPECT_EQ(PString(port->GetName()), u"USB");
    EXPECT_EQ(port->GetDescription(), u"INNOVATE-USB");
    ASSERT_TRUE(port->Open());
    ASSERT_TRUE(state->WaitForReadRequest(1));
    {
        std::lock_guard<std::mutex> lock(state->m);
        EXPECT_EQ(state->requests, kChannelSequence);
        EXPECT_EQ(state->openHandles, 2);  // the port's and the reader's own
        EXPECT_EQ(state->readShapes.front(), std::make_pair(2u, 64u));
    }
    EXPECT_FALSE(port->Open());  // already open

    // Destroying the port has to end the blocked reader, which happens through the channel
    // requests of the closing sequence. Finding exactly two sequences, 16 requests, also shows
    // that the refused second Open sent none.
    port.reset();
    std::lock_guard<std::mutex> lock(state->m);
    std::vector<std::pair<uint32_t, uint32_t>> twice = kChannelSequence;
    twice.insert(twice.end(), kChannelSequence.begin(), kChannelSequence.end());
    EXPECT_EQ(state->requests, twice);
    EXPECT_EQ(state->openHandles, 0);
}

TEST_F(InnovateUsbTest, ReadsTakeWhatTheReaderCollected)
{
    auto port = OpenedPort();
    TraceRecorder trace;
    uint8_t buffer[128];
    uint32_t got = 0;
    auto start = Clock::now();
    // With a timeout of 0 and an empty buffer, the read must fail without waiting.
    EXPECT_FALSE(port->Read(buffer, 64, &got, 0));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20));

    state->Deliver(Bytes(0, 64));
    state->Deliver(Bytes(64, 36));
    // The third request means both chunks, 100 bytes together, are buffered. The first read takes
    // the 64 it asks for; the second asks for 128 and gets the remaining 36 instead of waiting for
    // more.
    ASSERT_TRUE(state->WaitForReadRequest(3));
    ASSERT_TRUE(port->Read(buffer, 64, &got, 0));
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 64), Bytes(0, 64));
    ASSERT_TRUE(port->Read(buffer, 128, &got, 0));
    EXPECT_EQ(got, 36u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 36), Bytes(64, 36));
    EXPECT_TRUE(trace.Saw("Read 64 bytes of data from Innovate USB device."));
    EXPECT_TRUE(trace.Saw("Read 36 bytes of data from Innovate USB device."));

    state->Deliver({0x42, 0x43});
    uint8_t b = 0;
    // Nothing has confirmed yet that the chunk is in the buffer, so this read may wait. The second
    // byte came in the same chunk, so a timeout of 0 is enough for it.
    ASSERT_TRUE(port->ReadByte(&b, 2000));
    EXPECT_EQ(b, 0x42);
    ASSERT_TRUE(port->ReadByte(&b, 0));
    EXPECT_EQ(b, 0x43);
    EXPECT_FALSE(port->ReadByte(&b, 0));
}

TEST_F(InnovateUsbTest, OverflowKeepsTheFirst512Bytes)
{
    auto port = OpenedPort();
    // Nine chunks make 576 bytes, 64 more than are kept. Start values wrap with the byte, so chunk
    // 4 begins at 0 again and the whole stream counts up modulo 256.
    for (int i = 0; i < 9; ++i)
        state->Deliver(Bytes(static_cast<uint8_t>(i * 64), 64));
    // Request 10 shows that the reader went on past the full buffer instead of stopping there.
    ASSERT_TRUE(state->WaitForReadRequest(10));
    std::vector<uint8_t> all;
    uint8_t buffer[1024];
    uint32_t got = 0;
    while (port->Read(buffer, sizeof(buffer), &got, 0))
        all.insert(all.end(), buffer, buffer + got);
    ASSERT_EQ(all.size(), 512u);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<uint8_t>(i)) << i;
}

TEST_F(InnovateUsbTest, WaitingReaderWakesWhenDataArrives)
{
    auto port = OpenedPort();
    uint8_t buffer[64];
    uint32_t got = 0;
    auto start = Clock::now();
    EXPECT_FALSE(port->Read(buffer, 64, &got, 50));
    // Checks that the read really waited, with 5 ms of tolerance below the requested 50.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));

    // Data that arrives while a read waits ends the wait at once, however
    // the two threads interleave; a lost wake would show as a 5 s read.
    for (int i = 0; i < 200; ++i) {
        std::thread device([&, i] {
            // Even rounds deliver at once, possibly before the read starts; odd rounds first sleep
            // up to 1.2 ms, as for i = 13, where 13 % 7 is 6. Both orders of the two threads are
            // exercised this way.
            if (i % 2)
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 7)));
            state->Deliver({static_cast<uint8_t>(i)});
        });
        start = Clock::now();
        ASSERT_TRUE(port->Read(buffer, 64, &got, 5000)) << i;
        // The bound lies well below the 5 s timeout, so a read that only succeeds after timing out
        // still fails the test.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << i;
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(buffer[0], static_cast<uint8_t>(i));
        device.join();
    }
}

TEST_F(InnovateUsbTest, FlushAndWrites)
{
    auto port = OpenedPort();
    state->Deliver(Bytes(1, 10));
    // Without this wait the flush could run before the reader stored the ten bytes, and they would
    // turn up afterwards.
    ASSERT_TRUE(state->WaitForReadRequest(2));
    port->Flush();
    uint8_t b = 0;
    EXPECT_FALSE(port->ReadByte(&b, 0));

    const uint8_t command[] = {0x73, 0x01, 0x02};
    EXPECT_TRUE(port->Write(command, 3));
    EXPECT_TRUE(port->WriteByte(0xFF));
    {
        std::lock_guard<std::mutex> lock(state->m);
        // Each call must arrive as one request of its own, neither merged nor split.
        EXPECT_EQ(state->writes, (std::vector<std::vector<uint8_t>>{{0x73, 0x01, 0x02}, {0xFF}}));
    }
    // This port is not opened, so its calls must fail without reaching the device.
    auto closed = std::unique_ptr<Port>(new Port(0, new FakeLm2(state)));
    EXPECT_FALSE(closed->Write(command, 3));
    EXPECT_FALSE(closed->WriteByte(1));
    EXPECT_FALSE(closed->ReadByte(&b, 0));
}

TEST_F(InnovateUsbTest, SecondUserIsRefusedAndTheFirstKeepsWorking)
{
    auto first = OpenedPort();
    auto second = NewPort();
    EXPECT_FALSE(second->Open());
    {
        std::lock_guard<std::mutex> lock(state->m);
        EXPECT_EQ(state->requests.size(), kChannelSequence.size());  // the second touched nothing
        EXPECT_EQ(state->openHandles, 2);
    }
    state->Deliver({7});
    uint8_t b = 0;
    ASSERT_TRUE(first->ReadByte(&b, 2000));
    EXPECT_EQ(b, 7);
    // The refused port goes first, while the other still holds the lock. The new port at the end
    // can open only if the first one gave the lock back; the checks inside OpenedPort prove that,
    // since the pointer itself is not null in any case.
    second.reset();
    first.reset();
    EXPECT_TRUE(OpenedPort());
}

TEST_F(InnovateUsbTest, MissingDeviceReleasesTheLock)
{
    state->present = false;
    auto port = NewPort();
    EXPECT_FALSE(port->Open());
    EXPECT_FALSE(port->IsOpen());
    state->present = true;
    // Works only if the failed attempt released the lock it had taken before looking for the
    // device; otherwise this second try would be refused too.
    EXPECT_TRUE(port->Open());
}

TEST_F(InnovateUsbTest, UnpluggedDeviceStopsTheReader)
{
    auto port = OpenedPort();
    {
        std::lock_guard<std::mutex> lock(state->m);
        state->unplugged = true;
        state->cv.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(state->m);
        // Of the two handles, the reader's own has to close by itself, leaving the port's. Waiting
        // for that shows the thread reacted to the failed read without being told to stop.
        ASSERT_TRUE(state->cv.wait_for(lock, std::chrono::seconds(5), [&] { return state->openHandles == 1; }));
    }
    uint8_t b = 0;
    EXPECT_FALSE(port->ReadByte(&b, 20));
    EXPECT_FALSE(port->WriteByte(1));
    port.reset();  // closing still completes
    EXPECT_EQ(state->openHandles, 0);
}

TEST(InnovateUsbSystem, NoDriverMeansNoDevice)
{
    // No Linux driver for the LM-2 exists, so the system port cannot open.
    ObdiiDataPortInnovateUsb port(0);
    // Skips the check on a machine where such a device node does exist.
    if (access("/dev/imslm2-0", F_OK) != 0) {
        EXPECT_FALSE(port.Open());
    }
    PControlDevice device;
    int error = 0;
    EXPECT_FALSE(device.Open("/nonexistent/imslm2-0", &error));
    EXPECT_EQ(error, ENOENT);
    // The null device opens but knows no such control request, so the call reaches the system and
    // fails with ENOTTY. The count starts at 9 so that the 0 afterwards proves the failed request
    // reset it.
    ASSERT_TRUE(device.Open("/dev/null", &error));
    uint8_t buffer[4];
    uint32_t moved = 9;
    EXPECT_FALSE(device.Request(ObdiiDataPortInnovateUsb::kRequestRead, 2, buffer, 4, &moved, &error));
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(error, ENOTTY);
}

TEST(NamedLock, OneHolderAtATime)
{
    char folder[] = "/tmp/drivalto-lock-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    PNamedLock a;
    PNamedLock b;
    EXPECT_TRUE(a.TryAcquire(folder, "LM-2 USB Semaphore"));
    // The lock is not recursive: even its present holder is refused a second time.
    EXPECT_FALSE(a.TryAcquire(folder, "LM-2 USB Semaphore"));
    EXPECT_FALSE(b.TryAcquire(folder, "LM-2 USB Semaphore"));
    // Locks are told apart by name, so a different name in the same directory is free.
    EXPECT_TRUE(b.TryAcquire(folder, "another"));
    b.Release();
    a.Release();
    // Succeeds only because the first holder released the name; the same call was refused above.
    EXPECT_TRUE(b.TryAcquire(folder, "LM-2 USB Semaphore"));
    EXPECT_FALSE(PNamedLock().TryAcquire("/nonexistent", "x"));
    std::system((std::string("rm -rf '") + folder + "'").c_str());
}

}  // namespace
