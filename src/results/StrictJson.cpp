#include "results/StrictJson.h"

#include <set>
#include <vector>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

using json = nlohmann::ordered_json;

// A run record nests five deep; this leaves room and stops a line of ten thousand brackets.
constexpr size_t MaxDepth = 16;

// Builds the value as nlohmann's own DOM parser would, keeping the path to where it is, so a
// refusal can say which field it was in.
class TStrictBuilder : public nlohmann::json_sax<json> {
 public:
  explicit TStrictBuilder(std::string Root) : FRoot(std::move(Root)) {}

  json Result;
  std::string Error;

  bool null() override { return Put(nullptr); }
  bool boolean(bool Value) override { return Put(Value); }
  bool number_integer(number_integer_t Value) override { return Put(Value); }
  bool number_unsigned(number_unsigned_t Value) override { return Put(Value); }
  bool number_float(number_float_t Value, const string_t&) override { return Put(Value); }
  bool string(string_t& Value) override { return Put(std::move(Value)); }
  bool binary(binary_t&) override { return Refuse("holds binary data"); }

  bool start_object(std::size_t) override { return Open(json::object()); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& Key) override {
    TFrame& F = FStack.back();
    F.Key = Key;
    if (!F.Keys.insert(Key).second) return Refuse("appears twice");
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& E) override {
    const std::string What = E.what();
    if (What.find("UTF-8") != std::string::npos)
      Error = "field \"" + Path() + "\" is not valid UTF-8";
    else if (E.id == 406)
      Error = "field \"" + Path() + "\" is out of range";
    else
      Error = "not JSON (" + What + ")";
    return false;
  }

 private:
  struct TFrame {
    json* Value;
    std::string Key;
    std::set<std::string> Keys;
  };

  std::string Path() const {
    std::string P = FRoot;
    for (size_t I = 0; I < FStack.size(); ++I) {
      const TFrame& F = FStack[I];
      // An array below the innermost holds its open element last; the innermost's next
      // element is not in it yet.
      const size_t Open = I + 1 < FStack.size() ? 1 : 0;
      if (F.Value->is_array())
        P += "[" + std::to_string(F.Value->size() - Open) + "]";
      else if (!F.Keys.empty())
        P += "." + F.Key;
    }
    return P;
  }

  bool Refuse(const std::string& Why) {
    Error = "field \"" + Path() + "\" " + Why;
    return false;
  }

  // Where the next value goes: the root, the end of the open array, the open object's key.
  json* Slot() {
    if (FStack.empty()) return &Result;
    TFrame& F = FStack.back();
    if (F.Value->is_array()) {
      F.Value->push_back(nullptr);
      return &F.Value->back();
    }
    return &(*F.Value)[F.Key];
  }

  bool Put(json Value) {
    *Slot() = std::move(Value);
    return true;
  }

  bool Open(json Empty) {
    if (FStack.size() >= MaxDepth) return Refuse("nests too deep");
    json* Where = Slot();
    *Where = std::move(Empty);
    FStack.push_back({Where, {}, {}});
    return true;
  }

  bool Close() {
    FStack.pop_back();
    return true;
  }

  std::string FRoot;
  std::vector<TFrame> FStack;
};

}  // namespace

json ParseStrictJson(const std::string& Text, const std::string& Root) {
  TStrictBuilder Builder(Root);
  if (!json::sax_parse(Text, &Builder)) throw Exception("Results: " + Builder.Error);
  return std::move(Builder.Result);
}

}  // namespace trelvik
