#pragma once
// A card's record read through a FIFO as it is written.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace playback_test {

using Deadline = std::chrono::steady_clock::time_point;
inline Deadline after(std::chrono::milliseconds span) { return std::chrono::steady_clock::now() + span; }

// A FIFO at a card's record path: the card's writes block until they are read,
// so an unpaced card runs at the reader's pace; after close() they fail
// without stopping the writer.
class RecordFifo {
public:
    explicit RecordFifo(const std::filesystem::path& path);
    ~RecordFifo();
    RecordFifo(const RecordFifo&) = delete;
    RecordFifo& operator=(const RecordFifo&) = delete;

    // Exactly `bytes` bytes, or fewer when the deadline passes.
    std::vector<uint8_t> read(size_t bytes, Deadline deadline);
    // The same into `data`; gives the count read.
    size_t read_into(uint8_t* data, size_t bytes, Deadline deadline);
    void close();

private:
    int fd_ = -1;
};

}  // namespace playback_test
