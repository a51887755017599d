// The stored side of every StageText's platform object, and the hook the
// host installs its maker in.
#include "api/stagetext/StageTextLink.h"

#include <algorithm>
#include <iterator>

namespace qz::stagetext {

namespace {
StageTextProvider* gProvider = nullptr;
}  // namespace

StageTextProvider* stageTextProvider() { return gProvider; }

void setStageTextProvider(StageTextProvider* provider) { gProvider = provider; }

void PlatformStageText::setRestrict(const std::u16string* restrict) {
  if (restrict)
    restrictText_ = *restrict;
  else
    restrictText_.reset();
}

void PlatformStageText::setContentType(const std::u16string* type) {
  if (!type) {
    props_.contentType.reset();
    return;
  }
  if (props_.contentType && *props_.contentType == *type) return;
  static constexpr std::u16string_view kKnown[] = {u"name",    u"password", u"email_address", u"phone_number",
                                                   u"address", u"otp_sms",  u"date_of_birth"};
  if (std::find(std::begin(kKnown), std::end(kKnown), std::u16string_view(*type)) == std::end(kKnown)) return;
  props_.contentType = *type;
}

void PlatformStageText::setViewPort(ScriptObject* stage, const SRECT& pixels) {
  viewPort_ = pixels;
  if (!stage) return;
  if (StageTextCallbacks* cb = callbacks()) cb->onViewPortApplied();
}

}  // namespace qz::stagetext
