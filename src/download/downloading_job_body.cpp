// How a connection reads the body of its response into the partial file: a block's cells
// through the connection's pipe (plain connections) or through a buffer of ours (bodies
// decrypted here), a few blocks per write; bytes passed over to reach an offset, and the
// chunked body of a server without lengths.

#include <algorithm>
#include <memory>
#include <vector>

#include "download/downloading_job.h"
#include "download/net_task.h"

namespace lumio {

namespace {

// Room for a batch of blocks in the pipe even when the socket hands over its data in pieces
// smaller than a page (each piece takes one of the pipe's page slots).
constexpr size_t kPipeBytes = 1024 * 1024;
// Bytes a connection lets gather in its pipe before it writes them (sooner when the socket
// pauses): sixteen blocks per turn at the file spare the connections of a fast download
// nearly all their waits for each other.
constexpr uint64_t kBatchBytes = kPipeBytes;
// The same for a body decrypted here, which passes through the CPU's cache twice (into the
// buffer, then into the file): four blocks per write, small enough to be still in the cache
// when they are written (a 1 MiB batch made the copy into the file three times as costly).
constexpr uint32_t kBufferBytes = 256 * 1024;
// A chunk size beyond this is not a media server talking: the body is given up.
constexpr uint64_t kMaxChunkSize = 16u << 20;

}  // namespace

CDownloadingJob::BlockPiece CDownloadingJob::NextPiece(const NetTask& task, int block,
                                                       const BlockEntry& entry,
                                                       uint32_t maxCells) const {
    const uint32_t cellSize = allocator_.CellSize();
    const uint32_t cells = (entry.size + cellSize - 1) / cellSize;
    BlockPiece piece;
    piece.at = ResumeOffset(block, entry);
    if (entry.cellsWritten >= cells) {
        return piece;
    }
    // The last cell of a block may be short.
    piece.cells = std::min(maxCells, cells - entry.cellsWritten);
    piece.length = uint32_t(std::min<uint64_t>(uint64_t(piece.cells) * cellSize,
                                               entry.size - entry.cellsWritten * cellSize));
    // Nothing beyond the end of the open response is its data.
    piece.cut = piece.at + piece.length > task.responseEnd;
    if (piece.cut) {
        piece.cells =
            task.responseEnd > piece.at ? uint32_t((task.responseEnd - piece.at) / cellSize) : 0;
        piece.length = piece.cells * cellSize;
    }
    return piece;
}

bool CDownloadingJob::ReceiveBlock(NetTask& task, int block, BlockEntry& entry) {
    const bool splice = CanSplice(task);
    if (splice == task.batchInBuffer) {
        // The body changed its way in: what waits in the other one goes first.
        if (!FlushBatch(task)) {
            return false;
        }
        task.batchInBuffer = !splice;
    }
    if (task.batchInBuffer && !task.buffer) {
        task.buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    }
    return BatchBlock(task, block, entry);
}

bool CDownloadingJob::CanSplice(NetTask& task) {
    return task.protocol->CanSpliceBody() && task.pipe.Open(kPipeBytes);
}

int CDownloadingJob::ReceiveIntoBatch(NetTask& task, uint32_t size) {
    const uint64_t granted = Allowance(task, size);
    if (granted == 0) {
        return 0;
    }
    // While bytes wait, a pause of the socket (or a full pipe) is the moment to write them.
    const bool wait = task.batch.Waiting() == 0;
    const int got = task.batchInBuffer
                        ? task.protocol->ReceiveSome(task.buffer.get() + task.batch.Waiting(),
                                                     int(granted), request_->readTimeout, wait)
                        : task.protocol->SpliceUpTo(task.pipe.WriteFd(), int(granted),
                                                    request_->readTimeout, wait);
    GiveBack(granted - uint64_t(std::max(got, 0)));
    return got;
}

bool CDownloadingJob::BatchBlock(NetTask& task, int block, BlockEntry& entry) {
    const BlockPiece piece = NextPiece(task, block, entry, UINT32_MAX);
    if (piece.cells == 0) {
        return !piece.cut;
    }
    PipeBatch& batch = task.batch;
    // The batch never holds more than its pipe or buffer takes.
    const uint64_t room = task.batchInBuffer ? kBufferBytes : kBatchBytes;
    if ((!batch.Continues(piece.at) || batch.Waiting() + piece.length > room) &&
        !FlushBatch(task)) {
        return false;
    }
    batch.Begin(entry, piece.at, piece.cells, piece.length);
    for (uint32_t arrived = 0; arrived < piece.length;) {
        const int got = ReceiveIntoBatch(task, piece.length - arrived);
        if (got < 0) {
            if (!FlushBatch(task)) {
                return false;
            }
            continue;
        }
        if (got == 0) {
            FlushBatch(task);
            batch.Clear();
            return false;
        }
        batch.Arrived(uint32_t(got));
        arrived += uint32_t(got);
    }
    if ((piece.cut || batch.Waiting() >= room) && !FlushBatch(task)) {
        return false;
    }
    return !piece.cut;
}

bool CDownloadingJob::FlushBatch(NetTask& task) {
    const uint32_t cellSize = allocator_.CellSize();
    const bool written = task.batchInBuffer
                             ? task.batch.Flush(task.buffer.get(), partial_, cellSize)
                             : task.batch.Flush(task.pipe, partial_, cellSize);
    if (written) {
        return true;
    }
    FailAllConnections();
    return false;
}

bool CDownloadingJob::WriteOrFailAll(const char* data, size_t length, uint64_t offset) {
    if (partial_.Write(data, length, offset)) {
        return true;
    }
    FailAllConnections();
    return false;
}

bool CDownloadingJob::Discard(NetTask& task, uint64_t bytes) {
    std::vector<char> buffer(std::min<uint64_t>(bytes, allocator_.CellSize()));
    for (uint64_t left = bytes; left > 0;) {
        const int piece = int(std::min<uint64_t>(left, buffer.size()));
        if (ReadAllowed(task, buffer.data(), piece) != piece) {
            return false;
        }
        left -= uint64_t(piece);
    }
    return true;
}

uint64_t CDownloadingJob::Allowance(NetTask& task, uint64_t wanted) {
    if (!limiter_) {
        return wanted;
    }
    return limiter_->Acquire(wanted, [&task] { return task.Stopped(); });
}

void CDownloadingJob::GiveBack(uint64_t unused) {
    if (limiter_) {
        limiter_->Return(unused);
    }
}

int CDownloadingJob::ReadAllowed(NetTask& task, char* buffer, int length) {
    int done = 0;
    while (done < length) {
        const uint64_t granted = Allowance(task, uint64_t(length - done));
        if (granted == 0) {
            break;  // stopped while waiting for its share: the read ends as a break would
        }
        const int got = task.protocol->ReadUpTo(buffer + done, int(granted), request_->readTimeout);
        done += std::max(got, 0);
        if (got != int(granted)) {
            GiveBack(granted - uint64_t(std::max(got, 0)));
            break;
        }
    }
    return done;
}

bool CDownloadingJob::ReadChunkAllowed(NetTask& task, char* buffer, uint64_t size) {
    for (uint64_t done = 0; done < size;) {
        const uint64_t granted = Allowance(task, size - done);
        if (granted == 0 || !task.protocol->ReadChunkData(buffer + done, granted)) {
            return false;
        }
        done += granted;
    }
    task.protocol->EndChunk();
    return true;
}

void CDownloadingJob::ReadChunkedBody(NetTask& task) {
    std::vector<char> buffer;
    for (;;) {
        uint64_t size = 0;
        if (!task.protocol->ReadChunkSize(size)) {
            break;
        }
        if (size == 0) {
            chunkedBodyEnded_ = true;
            break;
        }
        if (size > kMaxChunkSize) {
            break;
        }
        buffer.resize(size);
        if (!ReadChunkAllowed(task, buffer.data(), size) ||
            !WriteOrFailAll(buffer.data(), size, 0)) {
            break;
        }
    }
    // A body that broke off before its last chunk is not the file: report it, keep the part.
    if (!chunkedBodyEnded_ && !task.Stopped()) {
        task.Fail(kDownloadErrorConnectionSetup);
    }
}

}  // namespace lumio
