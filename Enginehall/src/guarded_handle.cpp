/*
 * Answers the host's queries by passing a small lambda from each getter to read(), which takes a
 * turn at the gate, checks that aria2's handle is still there and turns exceptions into a default
 * answer. Getters that return by value hand the result straight on. Those that return a reference
 * store the value through keep() and pass its address out of read(), so the host never refers to
 * aria2's own memory. After release() the same path yields the defaults.
 */
#include "guarded_handle.hpp"

#include <utility>

namespace enginehall_detail {

namespace {
// Defaults for the getters that return references. They belong to no handle, so a reference to one
// stays valid after release() and after the handle is gone.
const std::string kNoText;
const std::vector<aria2::A2Gid> kNoGids;
}  // namespace

GuardedHandle::GuardedHandle(EngineGate& gate, aria2::DownloadHandle* inner) : gate_(gate), inner_(inner) {}

GuardedHandle::~GuardedHandle() {
    if (inner_) {
        aria2::deleteDownloadHandle(inner_);
    }
}

// Takes no turn itself, so the caller must already hold the gate. Setting inner_ to null makes
// later reads return their default and keeps the destructor from deleting the handle twice.
// Clearing the sets ends the life of the references handed out from them.
void GuardedHandle::release() {
    if (inner_) {
        aria2::deleteDownloadHandle(inner_);
        inner_ = nullptr;
    }
    texts_.clear();
    gidLists_.clear();
}

template <typename Result, typename Query>
Result GuardedHandle::read(Result none, Query&& query) {
    // Held until the result has been built, so keep(), which runs inside the query, changes the
    // sets under the gate and they need no lock of their own. The mutex is not recursive: a thread
    // that already holds a turn must not call a getter.
    EngineGate::Turn turn(gate_);
    if (!inner_) {
        return none;
    }
    try {
        return query(*inner_);
    } catch (...) {
        return none;
    }
}

// A std::set does not move its elements on insertion, and inserting a duplicate yields the element
// already there. Reading "/a", "/b" and "/a" again stores two texts, and the third read returns
// the first one's address.
const std::string& GuardedHandle::keep(const std::string& text) { return *texts_.insert(text).first; }

const std::vector<aria2::A2Gid>& GuardedHandle::keep(const std::vector<aria2::A2Gid>& gids) {
    return *gidLists_.insert(gids).first;
}

aria2::DownloadStatus GuardedHandle::getStatus() {
    return read(aria2::DOWNLOAD_REMOVED, [](aria2::DownloadHandle& h) { return h.getStatus(); });
}

int64_t GuardedHandle::getTotalLength() {
    // The type is spelled out because a plain 0 would make Result an int: a length of 5368709120
    // would then come back as 1073741824.
    return read<int64_t>(0, [](aria2::DownloadHandle& h) { return h.getTotalLength(); });
}

int64_t GuardedHandle::getCompletedLength() {
    return read<int64_t>(0, [](aria2::DownloadHandle& h) { return h.getCompletedLength(); });
}

int64_t GuardedHandle::getUploadLength() {
    return read<int64_t>(0, [](aria2::DownloadHandle& h) { return h.getUploadLength(); });
}

std::string GuardedHandle::getBitfield() {
    return read(std::string(), [](aria2::DownloadHandle& h) { return h.getBitfield(); });
}

int GuardedHandle::getDownloadSpeed() {
    return read(0, [](aria2::DownloadHandle& h) { return h.getDownloadSpeed(); });
}

int GuardedHandle::getUploadSpeed() {
    return read(0, [](aria2::DownloadHandle& h) { return h.getUploadSpeed(); });
}

const std::string& GuardedHandle::getInfoHash() {
    // Works with pointers because read() returns by value; a string Result would be a temporary,
    // gone before the caller could use the reference.
    return *read(&kNoText, [this](aria2::DownloadHandle& h) { return &keep(h.getInfoHash()); });
}

size_t GuardedHandle::getPieceLength() {
    return read<size_t>(0, [](aria2::DownloadHandle& h) { return h.getPieceLength(); });
}

int GuardedHandle::getNumPieces() {
    return read(0, [](aria2::DownloadHandle& h) { return h.getNumPieces(); });
}

int GuardedHandle::getConnections() {
    return read(0, [](aria2::DownloadHandle& h) { return h.getConnections(); });
}

int GuardedHandle::getErrorCode() {
    // 0 is aria2's code for success, so the default has to be a different number.
    return read(-1, [](aria2::DownloadHandle& h) { return h.getErrorCode(); });
}

const std::vector<aria2::A2Gid>& GuardedHandle::getFollowedBy() {
    return *read(&kNoGids, [this](aria2::DownloadHandle& h) { return &keep(h.getFollowedBy()); });
}

aria2::A2Gid GuardedHandle::getFollowing() {
    return read<aria2::A2Gid>(0, [](aria2::DownloadHandle& h) { return h.getFollowing(); });
}

aria2::A2Gid GuardedHandle::getBelongsTo() {
    return read<aria2::A2Gid>(0, [](aria2::DownloadHandle& h) { return h.getBelongsTo(); });
}

const std::string& GuardedHandle::getDir() {
    return *read(&kNoText, [this](aria2::DownloadHandle& h) { return &keep(h.getDir()); });
}

std::vector<aria2::FileData> GuardedHandle::getFiles() {
    return read(std::vector<aria2::FileData>(), [](aria2::DownloadHandle& h) { return h.getFiles(); });
}

int GuardedHandle::getNumFiles() {
    return read(0, [](aria2::DownloadHandle& h) { return h.getNumFiles(); });
}

aria2::FileData GuardedHandle::getFile(int index) {
    return read(aria2::FileData(), [index](aria2::DownloadHandle& h) { return h.getFile(index); });
}

aria2::BtMetaInfoData GuardedHandle::getBtMetaInfo() {
    return read(aria2::BtMetaInfoData(), [](aria2::DownloadHandle& h) { return h.getBtMetaInfo(); });
}

const std::string& GuardedHandle::getOption(const std::string& name) {
    return *read(&kNoText, [this, &name](aria2::DownloadHandle& h) { return &keep(h.getOption(name)); });
}

aria2::KeyVals GuardedHandle::getOptions() {
    return read(aria2::KeyVals(), [](aria2::DownloadHandle& h) { return h.getOptions(); });
}

}  // namespace enginehall_detail
