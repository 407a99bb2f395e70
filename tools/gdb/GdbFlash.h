// The machine's flash as the bridge reads it: where its volumes lie, and their
// bytes, which do not change while the machine runs from them. They come from the
// image file the flash holds (peihost gdb --flash FILE, or the image QEMU was
// started with), or else through the agent, each byte at most once a session.
//
// An image file is trusted only once the flash shows the same bytes at the places
// where another image would differ first: each volume's header, each TE header
// (entry point, base, sizes and the debug directory that names the module) and the
// last 128 bytes below 4 GiB (the reset vector and the debug-unlock marker).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/gdb/GdbRanges.h"
#include "tools/image/inspect/FlashModules.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {

class GdbFlash {
 public:
  explicit GdbFlash(RemoteClient &Agent) : Agent_(Agent) {}

  // The flash holds Image, which ends at 4 GiB: every read is served from it.
  void Use(Bytes Image);
  // Where the flash and Image differ, read through the agent; nullopt when they
  // agree at every place compared. A ToolError for an image that is no flash image.
  std::optional<std::string> Compare(const Bytes &Image);
  // Finds the volumes: in the image in use, or through the agent.
  void FindVolumes();

  const std::vector<FlashVolumeFound> &Volumes() const { return Volumes_; }
  void SetVolumes(std::vector<FlashVolumeFound> Volumes) { Volumes_ = std::move(Volumes); }
  // The end of the volume [Address, ...) lies in, or 0 when it lies in none.
  uint64_t VolumeEnd(uint32_t Address) const;
  bool FromImage() const { return !Image_.empty(); }

  // Count bytes at Address: from the image, or from what the agent gave before,
  // reading the rest (and up to ReadAhead bytes more, within the volume).
  Bytes Read(uint32_t Address, uint32_t Count, uint32_t ReadAhead = 0);
  // Forgets what was read in [From, To) (something wrote there).
  void Forget(uint64_t From, uint64_t To) { Known_.Drop(From, To); }
  // Payload bytes the agent's replies carried, for the bridge's figures.
  size_t AgentBytes() const { return AgentBytes_; }

 private:
  RemoteClient &Agent_;
  Bytes Image_;
  uint64_t ImageBase_ = 0;
  GdbRanges Known_;
  std::vector<FlashVolumeFound> Volumes_;
  size_t AgentBytes_ = 0;
};

}  // namespace peihost
