// The text read back from a field, and the binding of a field of an older
// movie to the legacy variable its definition names: registered under the
// variable's canonical path, shown when the variable changes, written back
// after edits.
#include <algorithm>
#include <bit>

#include "memory/base/TextEncoding.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityScopes.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

bool (*TextFieldCore::variableSiteOf)(TextFieldCore& field, VariableSite* out) = nullptr;
void (*TextFieldCore::redrawNode)(TextFieldCore& field) = nullptr;
bool (*TextFieldCore::nodeRenderCaches)(TextFieldCore& field, bool release) = nullptr;

bool TextFieldCore::hasRenderCaches() { return node && nodeRenderCaches && nodeRenderCaches(*this, false); }

void TextFieldCore::releaseRenderCaches() {
  if (node && nodeRenderCaches) nodeRenderCaches(*this, true);
}
void (*TextFieldCore::takeKeptEditingState)(TextFieldCore& field) = nullptr;

std::u16string unitsOfUtf8(const std::string& text) {
  std::u16string units(text.size(), u'\0');
  const int32_t n = text.empty() ? 0
                                 : utf8DecodeToUtf16(reinterpret_cast<const uint8_t*>(text.data()),
                                                     int32_t(text.size()), units.data(), int32_t(units.size()));
  units.resize(size_t(std::max(n, 0)));
  return units;
}

std::string utf8OfUnits(std::u16string_view units) {
  std::string out(units.size() * 3, '\0');
  const int32_t n = units.empty() ? 0
                                  : utf16EncodeToUtf8(units.data(), int32_t(units.size()),
                                                      reinterpret_cast<uint8_t*>(out.data()), int32_t(out.size()));
  out.resize(size_t(std::max(n, 0)));
  return out;
}

namespace {

// The version rules of the executing code while the field talks to its
// variable: the field's own, as a call context of its version would set.
class FieldCallContext {
 public:
  FieldCallContext(legacy::LegacyRuntime& rt, int32_t version) : rt_(rt), saved_(rt.version()) {
    legacy::LegacyVersionState& v = rt.version();
    v.inActionContext = true;
    v.executingVersion = version;
    v.preFive = version < 5;
  }
  ~FieldCallContext() { rt_.version() = saved_; }
  FieldCallContext(const FieldCallContext&) = delete;
  FieldCallContext& operator=(const FieldCallContext&) = delete;

 private:
  legacy::LegacyRuntime& rt_;
  legacy::LegacyVersionState saved_;
};

// The security context of the field's root movie, current while the field
// reads or writes its variable: the player's and the legacy layer's.
class VariableScope {
 public:
  explicit VariableScope(const TextFieldCore::VariableSite& site)
      : player_(site.player), legacy_(site.context ? site.runtime : nullptr) {
    player_.enter(site.context);
    if (legacy_) {
      saved_ = legacy_->currentContext();
      legacy_->setCurrentContext(site.context);
    }
  }
  ~VariableScope() {
    if (legacy_) legacy_->setCurrentContext(saved_);
  }
  VariableScope(const VariableScope&) = delete;
  VariableScope& operator=(const VariableScope&) = delete;

 private:
  CurrentSecurityContextScope player_;
  legacy::LegacyRuntime* legacy_;
  SecurityContext* saved_ = nullptr;
};

}  // namespace

// ---- Text read back -------------------------------------------------------------------------

std::u16string TextFieldCore::textUtf16(int64_t first, int64_t end, std::u16string_view separator) const {
  std::u16string out;
  first = std::max<int64_t>(first, 0);
  int64_t index = 0;
  for (const auto& line : lines) {
    for (const CharRecord& r : line->chars) {
      if (index >= end) return out;
      if (index++ < first || r.code == 13) continue;
      if (r.code == 10) out += separator;
      else out.push_back(char16_t(r.code));
    }
  }
  return out;
}

std::string TextFieldCore::bytesOfUnits(std::u16string_view units) const {
  if (governingSwfVersion() >= 6) return utf8OfUnits(units);
  std::string out;
  for (char16_t u : units) {
    if (u > 0xFF) out.push_back(char(u >> 8));
    out.push_back(char(u & 0xFF));
  }
  return out;
}

std::string TextFieldCore::getText() const {
  if (hasStyleSheet) return styledSource;
  if (flags & kHtml) return exportHtml(0, textLength);
  return utf8OfUnits(textUtf16(0, textLength, u"\r"));
}

// ---- Measuring fields --------------------------------------------------------------------------

void TextFieldCore::makeMeasuring(SwfContent* movie, const ECharFormat& format, bool embedded, bool floatMatrix) {
  node = nullptr;
  measuringMovie = movie;
  flags = embedded ? kUseOutlines : 0;
  newTextFormat = format;
  savedTextFormat = format;
  bounds = textRect = SRECT{0, 0, 0, 0};
  deviceMatrix = FixedMatrix();
  if (floatMatrix) {
    deviceMatrix.mode = MatrixMode::Float;
    deviceMatrix.a = deviceMatrix.d = std::bit_cast<int32_t>(0.05f);
    deviceMatrix.b = deviceMatrix.c = std::bit_cast<int32_t>(0.0f);
  } else {
    deviceMatrix.a = deviceMatrix.d = 3276;  // 1/20 in 16.16
  }
  invalidateMetrics();
  replaceAllUnits({});
}

// ---- Variable binding -------------------------------------------------------------------------

SwfContent* TextFieldCore::variableTimeline() {
  VariableSite site;
  return variableSiteOf && variableSiteOf(*this, &site) ? site.timeline : nullptr;
}

void TextFieldCore::setVariableName(const std::string& name) {
  variableName = name;
  rebindVariable();
}

void TextFieldCore::rebindVariable() {
  const bool hadBinding = !variableBinding.empty();
  if (variableTable) variableTable->textVariableRemove(this);
  variableBinding.clear();
  VariableSite site;
  if (!variableName.empty() && variableSiteOf && variableSiteOf(*this, &site) && site.runtime && site.timeline) {
    variableBinding = site.runtime->canonicalPath(site.timeline, variableName);
    if (!variableBinding.empty()) site.runtime->textVariableAdd(variableBinding, this);
  }
  if (hadBinding) {
    bindingRefreshPending = true;
    refreshFromVariable();
  }
}

void TextFieldCore::reregisterVariable() {
  if (variableTable) variableTable->textVariableRemove(this);
  variableBinding.clear();
  VariableSite site;
  if (variableName.empty() || !variableSiteOf || !variableSiteOf(*this, &site) || !site.runtime || !site.timeline) return;
  variableBinding = site.runtime->canonicalPath(site.timeline, variableName);
  if (!variableBinding.empty()) site.runtime->textVariableAdd(variableBinding, this);
}

void TextFieldCore::refreshFromVariable() {
  VariableSite site;
  if (refreshingBinding || !node || !variableSiteOf || !variableSiteOf(*this, &site)) return;
  // The variable's conversion and its store may run script that removes
  // the field's node, which frees the field: it stays until the refresh ends.
  const std::shared_ptr<TextFieldCore> keep = weak_from_this().lock();
  refreshingBinding = true;
  {
    VariableScope scope(site);
    refreshBinding(site);
  }
  refreshingBinding = false;
}

void TextFieldCore::refreshBinding(VariableSite& site) {
  legacy::LegacyRuntime* rt = variableBinding.empty() || !site.timeline ? nullptr : site.runtime;
  // 1. A pending refresh takes the variable's value when there is one.
  bool takeInitial = variableBinding.empty();
  if (rt) {
    legacy::LegacyRuntime::EntryScope entry(*rt);
    std::string value;
    bool found = false;
    {
      FieldCallContext call(*rt, governingSwfVersion());
      legacy::LegacyValue v = legacy::kLegacyUndefined;
      found = rt->getVariable(rt->movieObject(site.timeline), rt->name(variableBinding), &v);
      if (found) value = rt->toText(v);
    }
    // The conversion may have taken the field off the display list.
    if (!node || !variableSiteOf(*this, &site)) return;
    if (bindingRefreshPending) {
      bindingRefreshPending = false;
      if (found) setTextFromVariable(value);
      else takeInitial = true;
    }
  }
  // 2. Otherwise the definition's text, which a bound variable then takes.
  if (takeInitial && hasInitialText) {
    const std::string initial = initialText;
    const std::string before = getText();
    setText(initial, true);
    if (getText() != before && redrawNode) redrawNode(*this);
    if (rt) {
      legacy::LegacyRuntime::EntryScope entry(*rt);
      FieldCallContext call(*rt, governingSwfVersion());
      rt->setVariable(site.timeline, rt->name(variableBinding), rt->string(utf8OfUnits(decodeBytes(initial))));
      if (!node || !variableSiteOf(*this, &site)) return;
    } else if (site.named) {
      // A named field's text is its script's from now on: a later refresh leaves it.
      hasInitialText = false;
      initialText.clear();
    }
  }
  // 3. A field made again by a frame step keeps the focused field's editing state.
  if (takeKeptEditingState) takeKeptEditingState(*this);
}

void TextFieldCore::storeToVariable() {
  VariableSite site;
  if (variableBinding.empty() || !variableSiteOf || !variableSiteOf(*this, &site) || !site.runtime || !site.timeline) return;
  VariableScope scope(site);
  legacy::LegacyRuntime& rt = *site.runtime;
  legacy::LegacyRuntime::EntryScope entry(rt);
  FieldCallContext call(rt, governingSwfVersion());
  rt.setVariable(site.timeline, rt.name(variableBinding), rt.string(getText()));
}

bool TextFieldCore::setTextFromVariable(const std::string& text) {
  // The same text leaves the field as it is (a write-back of typed text keeps the caret).
  if (text == getText()) return false;
  setText(bytesOfUnits(unitsOfUtf8(text)), true);
  if (redrawNode) redrawNode(*this);
  return true;
}

void TextFieldCore::setVariableScrollLine(int32_t line) {
  setScrollLine(line);
  if (redrawNode) redrawNode(*this);
}

}  // namespace qz
