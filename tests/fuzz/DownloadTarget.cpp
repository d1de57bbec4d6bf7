// A download of each kind: checked, read by a remote file while it arrives, re-compressed, stored and read back.
#include <map>

#include "filesystem/update/DownloadingFile.h"
#include "tests/fuzz/Packages.h"

namespace Fuzz {

using namespace FileSystem;
using namespace Testing;

namespace {

enum Flag : uint8_t { kGroup = 1, kNoRange = 2, kLastBlockFirst = 4, kLateReader = 8, kWrongSizes = 16 };

struct Options {
    uint8_t flags = 0;
    uint8_t pieceSize = 50;   // less one
    // The default 255 gives blocks of 4080 bytes, and 1 gives blocks of 16.
    uint8_t blockSize = 255;  // in units of 16 bytes
    uint8_t unneededIds = 0;  // a bit for each remainder of an id by 8
};

// No sample file has this id: theirs run from 1 to 18.
constexpr FileId kGroupId = 100;

// Asks for what the download claims to be, which gets it past the comparison with the version file.
DownloadRequest RequestFor(std::string& bytes, uint8_t flags) {
    const auto size = static_cast<uint32_t>(bytes.size());
    auto header = ValueAt<PACKAGE_FILE_HEADER>(bytes, 0);
    // With kWrongSizes the header keeps whatever size the input holds, so a disagreement with the
    // request is reached too.
    if (!(flags & kWrongSizes)) header.usedSize = size;
    // The header has to be sealed again because its size may have changed since RepairChecksums
    // ran. This also seals a header whose checksum was left alone there.
    PutSealed(bytes, 0, header);

    const auto first = ValueAt<PACKAGE_FILE_INDEX>(bytes, SlotOffset(kFirstBlockOffset, 0));
    if (!(flags & kGroup)) return DownloadRequest::WholeFile(first.id, first.version, size, flags & kNoRange);
    // A group is described by the capacity of its first index block, which is the input's own
    // number and is not bounded here.
    const uint32_t count = ValueAt<PACKAGE_FILE_INDEX_ARRAY>(bytes, kFirstBlockOffset).capacity;
    return {kGroupId, 0, 1, DownloadHeaderSize(count), size, true, (flags & kNoRange) != 0};
}

// Stands in for the update manager and its downloaders.
class Delivery final : private IDownloadOwner, private IRemoteFileOwner {
public:
    Delivery(Packages& packages, const Options& options, const DownloadRequest& request, std::string_view bytes)
        : m_packages(packages),
          m_options(options),
          m_request(request),
          m_bytes(bytes),
          m_download(packages.allocator, *this, request),
          m_remote(packages.owner, *this, packages.manager, request) {}

    // Drives the download in rounds, one piece for each unfinished block, and uses the remote file
    // between rounds so that it reads while data is partly there. A late reader is attached after
    // the first round and so meets bytes that came before it.
    void Run() {
        if (!m_download.DownloadFile()) return;
        const bool isReaderLate = m_options.flags & kLateReader;
        if (!isReaderLate) m_download.AddRemoteFile(m_remote);
        bool goesOn = DeliverRound();
        if (isReaderLate) m_download.AddRemoteFile(m_remote);
        for (; goesOn; goesOn = DeliverRound()) Exercise(m_remote);

        m_download.StartBlocks();
        Require(m_download.GetStatus() != DownloadingFile::Status::kRunning, "a download ends with its last byte");
        // A group is requested under kGroupId, which names the group and not a file in it, so
        // there is no single content to compare.
        if (!m_request.isGroup) CompareReaders();
    }

private:
    using Block = DownloadingFile::DownloadBlock;

    // Gives each unfinished block its next piece. False once all have ended, or one has failed.
    bool DeliverRound() {
        // The blocks are gathered before any of them gets data, so the walk with NextBlock is over
        // when OnData and OnFinish run. A block met for the first time gets a count of zero from
        // the map.
        std::vector<Block*> blocks;
        for (Block* block = nullptr; (block = m_download.NextBlock(block));) {
            if (m_delivered[block] < block->Length()) blocks.push_back(block);
        }
        if (m_options.flags & kLastBlockFirst) std::reverse(blocks.begin(), blocks.end());
        // The check for an empty list is what ends the loop in Run, since all_of is true for no
        // elements. After a refusal the remaining blocks get nothing, and Run starts no further
        // round.
        return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), [&](Block* b) { return DeliverPiece(*b); });
    }

    bool DeliverPiece(Block& block) {
        // Has to come before the subspan below, which does not check its range.
        Require(RangeFits(block.Offset(), block.Length(), m_bytes.size()), "a block lies inside the download");
        uint32_t& delivered = m_delivered[&block];
        // With the default pieceSize of 50 a block of 120 bytes arrives as 51, 51 and 18 bytes.
        // The one that is added keeps a piece from being empty when the option is 0.
        const Bytes rest = AsBytes(m_bytes).subspan(block.Offset() + delivered, block.Length() - delivered);
        // A copy, so that the sanitizer guards both of its ends.
        const std::vector piece(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), m_options.pieceSize + 1));
        const bool isTaken = block.OnData(piece);
        delivered += piece.size();
        // A block is finished once: with false as soon as it refuses a piece, or with true when
        // its last byte has been taken.
        if (!isTaken || delivered == block.Length()) block.OnFinish(isTaken);
        return isTaken;
    }

    void CompareReaders() {
        const std::optional<std::string> remote = Exercise(m_remote);
        if (m_download.GetStatus() != DownloadingFile::Status::kDone) return;
        // A file that can't be read from the store gives nothing, which is accepted. Only two
        // contents that both exist must agree.
        const std::optional<std::string> stored = m_packages.Read(m_request.id);
        if (remote && stored) Require(remote == stored, "a file reads the same while it downloads and afterwards");
    }

    uint32_t BlockSize() const override { return m_options.blockSize * 16u; }
    bool HasUsableUrl() override { return true; }
    bool ReportResult(const char*, float, bool, bool) override { return true; }
    // No downloader is ever handed out: the bytes reach the blocks through DeliverPiece.
    Owned<HttpDownloader> TakeDownloader() override { return {}; }
    void ReturnDownloader(Owned<HttpDownloader>) override {}
    void CountReceivedBytes(uint32_t) override {}
    void WakeUpdateThread() override {}
    void RemoveRemoteFile(RemoteFile& remote) override { m_download.RemoveRemoteFile(remote); }

    bool IsRecordNeeded(const PACKAGE_FILE_INDEX& record) const override {
        // The remainder is taken first, then the shift, then the mask. With 0x80 an id of 7 or 15
        // is not needed, while 16 is.
        return !(m_options.unneededIds >> record.id % 8 & 1);
    }

    bool MergeFile(const PACKAGE_FILE_INDEX& record, Bytes stored) override {
        // The offset in the record counts from the start of the download, so the same slice of the
        // input must come back.
        Require(AsText(stored) == m_bytes.substr(record.dataOffset, record.storedSize), "a record gets its own bytes");
        if (m_packages.manager.AddPackagedFile(record, stored) != PackageFile::WriteResult::kStored) return false;
        m_packages.Read(record.id);
        return true;
    }

    Packages& m_packages;
    const Options m_options;
    const DownloadRequest m_request;
    // A view of the string in Run, which has to outlive this object.
    const std::string_view m_bytes;
    std::map<const Block*, uint32_t> m_delivered;
    // Members are destroyed in reverse, so the remote file goes first and m_download is still
    // there for RemoveRemoteFile.
    DownloadingFile m_download;
    RemoteFile m_remote;
};

}  // namespace

std::vector<std::string> Seeds() {
    const std::vector<PackedFile> files = SampleFiles();
    std::vector<std::string> seeds;
    for (const PackedFile& file : files) {
        seeds.push_back(WithOptions(Options{}, BuildDownload({file})));
        seeds.push_back(WithOptions(Options{.flags = kLastBlockFirst, .blockSize = 1}, BuildDownload({file})));
    }
    const std::string group = BuildDownload({files[2], files[0], files[6], files[1], files[15], files[4]});
    seeds.push_back(WithOptions(Options{.flags = kGroup}, group));
    seeds.push_back(WithOptions(Options{.flags = kGroup | kNoRange, .blockSize = 1}, group));
    // Of the ids in this group, 3, 1, 7, 2, 16 and 5, the mask drops only 7.
    seeds.push_back(WithOptions(Options{.flags = kGroup, .blockSize = 1, .unneededIds = 0x80}, group));
    return seeds;
}

void Run(std::string_view input) {
    Options options;
    // RequestFor reads the header and the first index entry without a check of its own, so shorter
    // input has to stop here.
    if (!TakeOptions(input, options) || input.size() < kSingleFileHeaderSize) return;
    std::string bytes(input);
    RepairChecksums(bytes);
    const DownloadRequest request = RequestFor(bytes, options.flags);

    Packages packages;
    SaveFile(packages.Path("data_1.pak"), RoomyPackage());
    packages.parameter.checkOutEnabled = true;
    packages.Start();
    Delivery(packages, options, request, bytes).Run();
}

}  // namespace Fuzz
