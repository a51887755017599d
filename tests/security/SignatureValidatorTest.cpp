// The constant classes of pryle.security and the inert XML signature
// validator: it keeps its settings, says it is not supported, and verify
// changes no status, so nothing can take it for a check.
#include <string>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

class SignatureValidatorTest : public test::ApiMessagesTest {
 protected:
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

TEST_F(SignatureValidatorTest, ConstantsHoldTheirTexts) {
  inPlayer(world.player(), [&] {
    const struct {
      int32_t cls;
      const char* name;
      const char* value;
    } rows[] = {
        {kClass_CertificateStatus, "NOT_YET_VALID", "notYetValid"},
        {kClass_CertificateStatus, "INVALID_CHAIN", "invalidChain"},
        {kClass_CertificateStatus, "PRINCIPAL_MISMATCH", "principalMismatch"},
        {kClass_ReferencesValidationSetting, "VALID_OR_UNKNOWN_IDENTITY", "validOrUnknownIdentity"},
        {kClass_RevocationCheckSettings, "REQUIRED_IF_AVAILABLE", "requiredIfInfoAvailable"},
        {kClass_SignerTrustSettings, "PLAYLIST_SIGNING", "playlistSigning"},
        {kClass_SignatureStatus, "UNKNOWN", "unknown"},
    };
    for (const auto& r : rows) EXPECT_EQ(text(get(cls(r.cls), r.name)), r.value) << r.name;
  });
}

TEST_F(SignatureValidatorTest, TheValidatorKeepsItsSettingsAndChecksNothing) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(get(cls(kClass_XMLSignatureValidator), "isSupported"), kFalseValue);
    ScriptValue v = make(kClass_XMLSignatureValidator);
    EXPECT_EQ(get(v, "useSystemTrustStore"), kFalseValue);
    EXPECT_TRUE(isNullValue(get(v, "revocationCheckSetting")));
    EXPECT_TRUE(isNullValue(get(v, "uriDereferencer")));
    set(v, "revocationCheckSetting", s("bestEffort"));
    set(v, "useSystemTrustStore", kTrueValue);
    set(v, "referencesValidationSetting", s("never"));
    EXPECT_EQ(text(get(v, "revocationCheckSetting")), "bestEffort");
    EXPECT_EQ(get(v, "useSystemTrustStore"), kTrueValue);
    EXPECT_EQ(text(get(v, "referencesValidationSetting")), "never");
    // A second validator keeps its own settings.
    EXPECT_TRUE(isNullValue(get(make(kClass_XMLSignatureValidator), "revocationCheckSetting")));
    // verify of any document leaves every status unknown and the signer unnamed.
    ScriptValue xmlArgs[2] = {objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::XML))),
                              s("<Signature><SignedInfo/></Signature>")};
    ScriptValue signature = top->builtinClass(builtinClassIndex(BuiltinClass::XML))->construct(1, xmlArgs);
    EXPECT_EQ(thrown([&] { call(v, "verify", {signature}); }), "");
    for (const char* status : {"validityStatus", "identityStatus", "digestStatus", "referencesStatus"})
      EXPECT_EQ(text(get(v, status)), "unknown") << status;
    EXPECT_TRUE(isNullValue(get(v, "signerCN")));
    EXPECT_TRUE(isNullValue(get(v, "signerTrustSettings")));
  });
}

}  // namespace
}  // namespace qz
