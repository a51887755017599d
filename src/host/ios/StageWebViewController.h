#pragma once
// The delegate of one StageWebView's system web view: it decides every
// navigation, counts the loads in flight that tell when "complete" is due,
// turns failures into error reports, shows the page's script panels and
// the "Cannot Verify Server Identity" dialog, and remembers the text
// `loadString` placed behind a generated base URL. It never enters the
// runtime itself: every report goes through its platform web view
// (IosStageWebView.h). Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/webkit/WebKitView.h"

namespace qz::host {

class IosStageWebView;

/// The panels a web view shows, as the host gives them. A dialog's button
/// press comes back later through `CTStageWebViewController::alertViewClickedButtonAtIndex`.
class WebViewPanels {
 public:
  virtual ~WebViewPanels() = default;
  /// A panel with `message` and one "OK" button.
  virtual void showAlert(class CTStageWebViewController* from, const std::string& message) = 0;
  /// "OK" (true) or "Cancel" (false), answered before this returns.
  virtual bool confirm(const std::string& title, const std::string& message) = 0;
  /// The text typed, or nothing for "Cancel".
  virtual std::optional<std::string> prompt(const std::string& title, const std::string& message,
                                            const std::string& defaultText) = 0;
  /// Buttons: 0 `cancel`, 1 `proceed`.
  virtual void showDialog(class CTStageWebViewController* from, const std::string& title, const std::string& message,
                          const std::string& cancel, const std::string& proceed) = 0;
  /// The shown dialog goes away without a press.
  virtual void dismissDialog(class CTStageWebViewController* from) = 0;
};

/// The panels of a host with no screen to show them on: each is written to
/// the log and answered with its default button at once ("OK" for script
/// panels, "Cancel" for the certificate dialog).
WebViewPanels& loggedWebViewPanels();

class CTStageWebViewController final : public webkit::WebViewDelegate, public webkit::ServerProbeDelegate {
 public:
  explicit CTStageWebViewController(WebViewPanels* panels);
  ~CTStageWebViewController();
  CTStageWebViewController(const CTStageWebViewController&) = delete;
  CTStageWebViewController& operator=(const CTStageWebViewController&) = delete;

  void setParent(IosStageWebView* parent) { m_parentStageWebView = parent; }
  /// The view whose state the decisions read (the parent's).
  void setWebView(webkit::WebKitView* view) { webView_ = view; }

  void setTearDown(bool on) { m_tearDown = on; }
  bool tearDown() const { return m_tearDown; }
  void setLastRequestedURL(const std::string& text);
  /// Nothing after tear-down.
  std::optional<std::string> lastRequestedURL() const;
  const std::string& webViewLocation() const { return m_webViewLocation; }
  bool locationChangeDispatched() const { return m_locationChangeDispatchedForLastRequestedURL; }
  void setLocationChangeDispatched(bool on) { m_locationChangeDispatchedForLastRequestedURL = on; }
  bool processingInvalidCertificate() const { return m_processingInvalidCertificate; }
  void setProcessingInvalidCertificate(bool on) { m_processingInvalidCertificate = on; }
  int32_t requestsFinishedCount() const { return m_requestsFinishedCount; }
  void resetRequestsFinishedCount();
  void incRequestsCount();
  void decRequestsCount();
  /// Keeps the first text and type stored under `baseUrl`.
  void addString(const std::string& baseUrl, const std::string& contentHtml, const std::string& mimeType);
  std::optional<std::string> getContentHTMLFromBaseURL(const std::string& url) const;
  std::optional<std::string> getMimeTypeFromBaseURL(const std::string& url) const;
  /// After tear-down only: dismisses the dialog and destroys the parent,
  /// which destroys this controller. Touch nothing of it afterwards.
  void cleanEverythingUp();
  bool isHostTrusted(const std::string& host) const { return m_listOfTrustedServers.count(host) != 0; }
  /// The certificate probe last started; null before the first.
  const webkit::ServerProbe* certificateProbe() const { return m_serverConnection.get(); }

  // The stage view's hit test.
  void pointInsideWebView(bool inside);
  void setTapPoint(double x, double y);
  bool IsSoftKeyboardActiveForWebView() const { return m_softKeyboardActive; }
  /// The soft keyboard's notices: its end frame in window coordinates.
  void keyboardWillShow(double x, double y, double width, double height);
  void keyboardWillHide();
  void applicationDidMoveToBackground() { cancelInvalidCertificateDialog(); }

  // The dialogs.
  void alertViewClickedButtonAtIndex(int32_t index);
  void cancelInvalidCertificateDialog();
  bool invalidCertificateDialogShown() const { return m_invalidCertificateDialog; }

  // webkit::WebViewDelegate
  bool decideNavigation(const webkit::NavigationAction& action) override;
  void provisionalNavigationStarted() override;
  void navigationFinished() override;
  void navigationFailed(const webkit::LoadError& error) override;
  void serverTrustFailed(const std::string& host) override;
  void scriptAlert(const std::string& message) override;
  bool scriptConfirm(const std::string& message) override;
  std::optional<std::string> scriptPrompt(const std::string& message, const std::string& defaultText) override;

  // webkit::ServerProbeDelegate: the certificate probe.
  bool probeCanAuthenticate(const std::string& host) override;
  void probeReceivedResponse() override;
  void probeFailed(const webkit::LoadError& error) override;

 private:
  void checkWebViewLocationChange();
  void handleAuthenticationContinue();
  void handleAuthenticationCancel() {}
  void displayInvalidCertificateAlert();
  /// The certificate probe: a second connection to the refused server. Its
  /// failure reports the first failure's text; its answer (the host was
  /// trusted meanwhile) ends it quietly.
  void startCertificateProbe(const std::string& url);
  /// Forgets the trusted hosts; the view refuses their certificates again.
  void clearTrustedServers();
  std::string panelTitle() const;

  IosStageWebView* m_parentStageWebView = nullptr;
  webkit::WebKitView* webView_ = nullptr;
  WebViewPanels* panels_;
  std::string m_lastRequestedURL;
  std::string m_webViewLocation;
  bool m_tearDown = false;
  bool m_javaScriptAlert = false;
  bool m_authVerified = false;
  bool m_softKeyboardActive = false;
  bool m_locationChangeDispatchedForLastRequestedURL = false;
  int32_t m_requestsFinishedCount = 0;
  std::map<std::string, std::string> m_mapBaseURLToContentHTML;
  std::map<std::string, std::string> m_mapBaseURLToMimeType;
  std::unique_ptr<webkit::ServerProbe> m_serverConnection;  ///< The certificate probe, owned.
  std::string m_serverAuthenticationHost;  ///< The host of the last refused server trust.
  std::map<std::string, std::string> m_listOfTrustedServers;
  int64_t m_originalCertificateErrorNumber = 0;
  std::string m_originalCertificateErrorDescription;
  bool m_processingInvalidCertificate = false;
  bool m_invalidCertificateDialog = false;
};

}  // namespace qz::host
