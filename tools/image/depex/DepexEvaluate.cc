// The expression as a tree, built only once DepexDecode has found it valid (the
// evaluator's refusals are stated there alone), evaluated against the installed
// PPIs and explained: the operands whose state would have to change for it to hold.
#include <cstring>

#include "FirmwareVolume.h"
#include "tools/base/GuidText.h"
#include "tools/image/depex/Depex.h"

namespace peihost {

namespace {

struct Node {
  uint8_t Opcode;
  EFI_GUID Guid{};
  size_t Left = 0, Right = 0;  // operands of AND and OR; Left alone for NOT
};

class Tree {
 public:
  Tree(const uint8_t *Code, size_t Size, const std::function<bool(const EFI_GUID &)> &Installed,
       const GuidNames &Names)
      : Installed_(Installed), Names_(Names) {
    std::vector<size_t> Stack;
    for (size_t Offset = 0; Offset < Size && Code[Offset] != EFI_DEP_END; Offset++) {
      Node Item{Code[Offset]};
      if (Item.Opcode == EFI_DEP_PUSH) {
        std::memcpy(&Item.Guid, Code + Offset + 1, sizeof Item.Guid);
        Offset += sizeof Item.Guid;
      } else if (Item.Opcode == EFI_DEP_AND || Item.Opcode == EFI_DEP_OR) {
        Item.Right = Stack.back();
        Stack.pop_back();
        Item.Left = Stack.back();
        Stack.pop_back();
      } else if (Item.Opcode == EFI_DEP_NOT) {
        Item.Left = Stack.back();
        Stack.pop_back();
      }
      Nodes_.push_back(Item);
      Stack.push_back(Nodes_.size() - 1);
    }
    Root_ = Stack.back();
  }

  bool Value(size_t At) const {
    const Node &Item = Nodes_[At];
    switch (Item.Opcode) {
      case EFI_DEP_PUSH:
        return Installed_(Item.Guid);
      case EFI_DEP_TRUE:
        return true;
      case EFI_DEP_FALSE:
        return false;
      case EFI_DEP_NOT:
        return !Value(Item.Left);
      case EFI_DEP_AND:
        return Value(Item.Left) && Value(Item.Right);
      default:
        return Value(Item.Left) || Value(Item.Right);
    }
  }

  // The operands that keep node At from having the value Wanted.
  void Explain(size_t At, bool Wanted, std::vector<DepexTerm> &Terms) const {
    const Node &Item = Nodes_[At];
    if (Value(At) == Wanted) return;
    switch (Item.Opcode) {
      case EFI_DEP_PUSH:
        Add({false, Item.Guid, !Wanted}, Terms);
        return;
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        Add({true, {}, Item.Opcode == EFI_DEP_TRUE}, Terms);
        return;
      case EFI_DEP_NOT:
        Explain(Item.Left, !Wanted, Terms);
        return;
      default:
        // Explain skips an operand that already has the wanted value, so this names
        // the false operands of a false AND, every operand of a false OR, and the
        // reverse for a true one under NOT.
        Explain(Item.Left, Wanted, Terms);
        Explain(Item.Right, Wanted, Terms);
        return;
    }
  }

  std::string Infix(size_t At) const {
    const Node &Item = Nodes_[At];
    switch (Item.Opcode) {
      case EFI_DEP_PUSH: {
        const char *Name = Names_.NameOf(Item.Guid);
        return Name ? Name : GuidFormat(Item.Guid);
      }
      case EFI_DEP_TRUE:
        return "TRUE";
      case EFI_DEP_FALSE:
        return "FALSE";
      case EFI_DEP_NOT:
        return "NOT " + Operand(Item.Left, Binding(Item.Opcode), false);
      default: {
        const int Own = Binding(Item.Opcode);
        // Both operators group to the left: an equal one on the right needs its
        // parentheses.
        return Operand(Item.Left, Own, false) + (Item.Opcode == EFI_DEP_AND ? " AND " : " OR ") +
               Operand(Item.Right, Own, true);
      }
    }
  }

  size_t Root() const { return Root_; }

 private:
  static int Binding(uint8_t Opcode) {
    return Opcode == EFI_DEP_OR ? 1 : Opcode == EFI_DEP_AND ? 2 : Opcode == EFI_DEP_NOT ? 3 : 4;
  }
  std::string Operand(size_t At, int Outer, bool Right) const {
    const int Own = Binding(Nodes_[At].Opcode);
    const bool Parenthesised = Own < Outer || (Right && Own == Outer && Own < 3);
    return Parenthesised ? "(" + Infix(At) + ")" : Infix(At);
  }
  static void Add(const DepexTerm &Term, std::vector<DepexTerm> &Terms) {
    for (const DepexTerm &Known : Terms)
      if (Known.Literal == Term.Literal && Known.Installed == Term.Installed &&
          (Term.Literal || GuidEqual(Known.Guid, Term.Guid)))
        return;
    Terms.push_back(Term);
  }

  const std::function<bool(const EFI_GUID &)> &Installed_;
  const GuidNames &Names_;
  std::vector<Node> Nodes_;
  size_t Root_ = 0;
};

}  // namespace

DepexVerdict DepexEvaluate(const uint8_t *Code, size_t Size,
                           const std::function<bool(const EFI_GUID &)> &Installed,
                           const GuidNames &Names) {
  DepexVerdict Verdict;
  Verdict.Words = DepexDecode(Code, Size, Names);
  if (!Verdict.Words.Valid) return Verdict;
  const Tree Expression(Code, Verdict.Words.StopOffset, Installed, Names);
  Verdict.Holds = Expression.Value(Expression.Root());
  Verdict.Infix = Expression.Infix(Expression.Root());
  Expression.Explain(Expression.Root(), true, Verdict.Blocking);
  return Verdict;
}

}  // namespace peihost
