// ppis: the installed PPIs in installation order, then the notifications, each
// with whether it still waits for its PPI.
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/pei/PeiWords.h"

namespace peihost {

namespace {

std::string Where(const PeiNaming &Naming, const PeiHobList &Hobs, uint32_t Address) {
  const std::string Place = Naming.Place(Address, &Hobs);
  return HexText(Address, 8) + (Place.empty() ? "" : " (" + Place + ")");
}

std::string Count(size_t Number, const char *Thing) {
  return std::to_string(Number) + " " + Thing + (Number == 1 ? "" : "s");
}

std::string Slot(int Number) {
  std::string Text = std::to_string(Number);
  // Aligns to two columns: 7 gets one leading space, 12 none. Longer text skips the subtraction,
  // which would wrap in size_t.
  return std::string(Text.size() < 2 ? 2 - Text.size() : 0, ' ') + Text;
}

std::string Padded(std::string Text, size_t Width) {
  // resize also cuts, so the width is raised to the text's own length: a long name pushes the
  // column instead of losing its end.
  Text.resize(std::max(Text.size(), Width), ' ');
  return Text;
}

// Callback notifications run when their PPI is installed; dispatch ones between
// PEIMs, for the PPIs the marks say they have been matched against.
std::string Delivery(const PeiPpiDatabase &Db, const PeiPpiEntry &Notify, bool Dispatch) {
  int Matches = 0, Pending = 0;
  for (const PeiPpiEntry &Ppi : Db.Ppis) {
    if (!GuidEqual(Ppi.Guid, Notify.Guid)) continue;
    Matches++;
    // A mark belongs to a pair of slots, so each installed PPI with this GUID is checked by
    // itself: two matches with one mark missing leave one pending. Callbacks skip the marks and
    // count as delivered on any match.
    if (Dispatch && !Db.DispatchDelivered(Notify.Slot, Ppi.Slot)) Pending++;
  }
  // Tested first, since zero matches also leave Pending at zero and would read as delivered.
  if (Matches == 0) return "pending: no such PPI is installed";
  if (Pending) return "pending: runs after the current PEIM, for " + Count((size_t)Pending, "PPI");
  return "delivered, for " + Count((size_t)Matches, "PPI");
}

}  // namespace

std::string PeiPpisText(const PeiCoreState &Core, const PeiHobList &Hobs, const PeiNaming &Naming) {
  const PeiPpiDatabase &Db = Core.Ppis;
  const size_t Notifications = Db.Callbacks.size() + Db.Dispatches.size();
  std::string Text = Count(Db.Ppis.size(), "PPI") + " installed, " +
                     Count(Notifications, "notification") + " registered, of " +
                     std::to_string(PPI_DATABASE_SLOTS) + " slots\n";
  if (!Db.Problem.empty()) Text += "! the database's " + Db.Problem + "\n";
  for (const PeiPpiEntry &Ppi : Db.Ppis)
    Text += "  " + Slot(Ppi.Slot) + " " + Padded(Naming.Guid(Ppi.Guid), 32) + " interface " +
            Where(Naming, Hobs, Ppi.Target) + ", descriptor " +
            Where(Naming, Hobs, Ppi.Descriptor) + "\n";
  // Pointers to Db's own vectors, not copies: the loop compares the address with &Db.Dispatches to
  // tell Delivery the kind, so copied vectors would make dispatch notifications read as callbacks.
  const std::pair<const char *, const std::vector<PeiPpiEntry> *> Kinds[] = {
      {"callback", &Db.Callbacks}, {"dispatch", &Db.Dispatches}};
  for (const auto &[Kind, Entries] : Kinds)
    for (const PeiPpiEntry &Notify : *Entries)
      Text += "  " + Slot(Notify.Slot) + " " + Padded(Naming.Guid(Notify.Guid), 32) + " " + Kind +
              " notification " + Where(Naming, Hobs, Notify.Target) + ": " +
              Delivery(Db, Notify, Entries == &Db.Dispatches) + "\n";
  return Text;
}

}  // namespace peihost
