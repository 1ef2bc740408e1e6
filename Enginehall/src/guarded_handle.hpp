// The download handle the bridge hands to the host. The host may query it
// from any thread: each query takes the engine's gate and asks aria2's own
// handle, and a text or list returned by reference is a value this handle
// keeps, unchanged, until the engine stops.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <aria2/aria2.h>

#include "gate.hpp"

namespace enginehall_detail {

class GuardedHandle final : public aria2::DownloadHandle {
public:
    // Takes ownership of `inner`, made by aria2::getDownloadHandle.
    GuardedHandle(EngineGate& gate, aria2::DownloadHandle* inner);
    ~GuardedHandle() override;
    GuardedHandle(const GuardedHandle&) = delete;
    GuardedHandle& operator=(const GuardedHandle&) = delete;

    // aria2's handle, for the bridge's own queries under the gate.
    aria2::DownloadHandle& inner() { return *inner_; }
    // Frees aria2's handle and the values kept, under the gate, before the
    // engine is finalised. Queries then answer as for no download: status
    // removed, numbers 0, error code -1, texts and lists empty.
    void release();

    aria2::DownloadStatus getStatus() override;
    int64_t getTotalLength() override;
    int64_t getCompletedLength() override;
    int64_t getUploadLength() override;
    std::string getBitfield() override;
    int getDownloadSpeed() override;
    int getUploadSpeed() override;
    const std::string& getInfoHash() override;
    size_t getPieceLength() override;
    int getNumPieces() override;
    int getConnections() override;
    int getErrorCode() override;
    const std::vector<aria2::A2Gid>& getFollowedBy() override;
    aria2::A2Gid getFollowing() override;
    aria2::A2Gid getBelongsTo() override;
    const std::string& getDir() override;
    std::vector<aria2::FileData> getFiles() override;
    int getNumFiles() override;
    aria2::FileData getFile(int index) override;
    aria2::BtMetaInfoData getBtMetaInfo() override;
    const std::string& getOption(const std::string& name) override;
    aria2::KeyVals getOptions() override;

private:
    // `query` of aria2's handle under the gate; `none` once released or
    // when aria2 throws.
    template <typename Result, typename Query>
    Result read(Result none, Query&& query);
    // A value kept for as long as this handle is in use: every distinct
    // value read once, so an earlier reference never changes under its
    // reader.
    const std::string& keep(const std::string& text);
    const std::vector<aria2::A2Gid>& keep(const std::vector<aria2::A2Gid>& gids);

    EngineGate& gate_;
    aria2::DownloadHandle* inner_;
    std::set<std::string> texts_;
    std::set<std::vector<aria2::A2Gid>> gidLists_;
};

}  // namespace enginehall_detail
