/*
 * Decides which navigations of a web view may go on and tells the parent view about location
 * changes, completion and errors. An allowed load is counted in provisionalNavigationStarted and
 * counted down when it finishes or fails; a finish that brings the count to zero reports
 * completion. A certificate error instead starts a probe connection, whose callbacks end that
 * state, while serverTrustFailed puts up the dialog. Calls to the parent can lead to tear-down, so
 * several steps test m_tearDown again after them.
 */
#include "host/ios/StageWebViewController.h"

#include <cstdio>
#include <strings.h>

#include "host/ios/IosStageWebView.h"

namespace qz::host {

namespace {

bool textEqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The text up to and including its first "#"; all of it without one.
std::string urlUpToFragment(const std::string& url) {
  size_t hash = url.find('#');
  // The "#" stays in the result, so "p#x" and "p#y" both give "p#" and compare equal, while a
  // plain "p" does not match them.
  return hash == std::string::npos ? url : url.substr(0, hash + 1);
}

std::string webHostOfUrl(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  // A bracketed IPv6 literal has colons of its own, so it is cut at "]" before the port cut below
  // can split it: "[::1]:80" gives "[::1]".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return authority.substr(0, close == std::string::npos ? authority.size() : close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string webSchemeOfUrl(const std::string& url) {
  size_t colon = url.find(':');
  return colon == std::string::npos ? "" : url.substr(0, colon);
}

// The dialog texts (the English keys; there is no strings table on this machine).
constexpr const char* kWebDialogCancel = "Cancel";
constexpr const char* kWebDialogContinue = "Continue";
constexpr const char* kWebDialogTitle = "Cannot Verify Server Identity";
constexpr const char* kWebDialogApplication = "This application";

constexpr int64_t kWebLoadInterruptedByPolicy = 102;
constexpr int64_t kWebLoadCancelled = -999;

// showAlert and showDialog press button 0 before they return, so the controller is entered again
// from inside its own call. State the press handler reads must therefore be set before a panel is
// shown.
class LoggedWebViewPanels final : public WebViewPanels {
 public:
  void showAlert(CTStageWebViewController* from, const std::string& message) override {
    std::fprintf(stderr, "web view alert: %s [OK]\n", message.c_str());
    from->alertViewClickedButtonAtIndex(0);
  }
  bool confirm(const std::string& title, const std::string& message) override {
    std::fprintf(stderr, "web view confirm (%s): %s [OK]\n", title.c_str(), message.c_str());
    return true;
  }
  std::optional<std::string> prompt(const std::string& title, const std::string& message,
                                    const std::string& defaultText) override {
    std::fprintf(stderr, "web view prompt (%s): %s [OK: %s]\n", title.c_str(), message.c_str(), defaultText.c_str());
    return defaultText;
  }
  void showDialog(CTStageWebViewController* from, const std::string& title, const std::string& message,
                  const std::string& cancel, const std::string&) override {
    std::fprintf(stderr, "web view dialog: %s: %s [%s]\n", title.c_str(), message.c_str(), cancel.c_str());
    from->alertViewClickedButtonAtIndex(0);
  }
  void dismissDialog(CTStageWebViewController*) override {}
};

}  // namespace

WebViewPanels& loggedWebViewPanels() {
  static LoggedWebViewPanels panels;
  return panels;
}

// The panels are not owned, and the destructor does not delete them. Null picks the logged ones,
// so panels_ is used below without a test.
CTStageWebViewController::CTStageWebViewController(WebViewPanels* panels)
    : panels_(panels ? panels : &loggedWebViewPanels()) {}

CTStageWebViewController::~CTStageWebViewController() { m_parentStageWebView = nullptr; }

void CTStageWebViewController::setLastRequestedURL(const std::string& text) {
  if (!m_tearDown) m_lastRequestedURL = text;
}

std::optional<std::string> CTStageWebViewController::lastRequestedURL() const {
  if (m_tearDown) return std::nullopt;
  return m_lastRequestedURL;
}

void CTStageWebViewController::resetRequestsFinishedCount() {
  if (!m_tearDown) m_requestsFinishedCount = 0;
}
void CTStageWebViewController::incRequestsCount() {
  if (!m_tearDown) ++m_requestsFinishedCount;
}
void CTStageWebViewController::decRequestsCount() {
  if (!m_tearDown) --m_requestsFinishedCount;
}

void CTStageWebViewController::addString(const std::string& baseUrl, const std::string& contentHtml,
                                         const std::string& mimeType) {
  // The first text wins, and both maps are filled together, so a key found in one is also in the
  // other.
  if (m_mapBaseURLToContentHTML.count(baseUrl)) return;
  m_mapBaseURLToContentHTML[baseUrl] = contentHtml;
  m_mapBaseURLToMimeType[baseUrl] = mimeType;
}

std::optional<std::string> CTStageWebViewController::getContentHTMLFromBaseURL(const std::string& url) const {
  if (m_tearDown) return std::nullopt;
  auto it = m_mapBaseURLToContentHTML.find(url);
  if (it == m_mapBaseURLToContentHTML.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> CTStageWebViewController::getMimeTypeFromBaseURL(const std::string& url) const {
  if (m_tearDown) return std::nullopt;
  auto it = m_mapBaseURLToMimeType.find(url);
  if (it == m_mapBaseURLToMimeType.end()) return std::nullopt;
  return it->second;
}

void CTStageWebViewController::cleanEverythingUp() {
  if (!m_tearDown) return;
  cancelInvalidCertificateDialog();
  IosStageWebView* parent = m_parentStageWebView;
  // Cleared before the delete, so that a call coming back during the destruction finds no parent.
  m_parentStageWebView = nullptr;
  // Deletes this controller with the web view.
  delete parent;
}

void CTStageWebViewController::pointInsideWebView(bool inside) {
  if (!m_tearDown && m_parentStageWebView) m_parentStageWebView->updateFocusForTouch(inside);
}

void CTStageWebViewController::setTapPoint(double x, double y) {
  if (m_tearDown || !m_parentStageWebView) return;
  m_parentStageWebView->tapPointX = x;
  m_parentStageWebView->tapPointY = y;
}

// Scrolls when the keyboard would cover the last tap; (0, 0) counts as no tap. The far edges are
// outside: with the frame at y 500 and height 200, a tap at y 699 scrolls and one at y 700 does
// not.
void CTStageWebViewController::keyboardWillShow(double x, double y, double width, double height) {
  IosStageWebView* parent = m_parentStageWebView;
  if (!parent || (parent->tapPointX == 0 && parent->tapPointY == 0)) return;
  m_softKeyboardActive = true;
  const double tx = parent->tapPointX, ty = parent->tapPointY;
  if (tx >= x && tx < x + width && ty >= y && ty < y + height) parent->scrollAboveKeyboard(height);
}

void CTStageWebViewController::keyboardWillHide() {
  m_softKeyboardActive = false;
  // Called whether or not the view was scrolled, since keyboardWillShow keeps no note of it.
  if (m_parentStageWebView) m_parentStageWebView->restoreAfterKeyboard();
}

// Returns true to let the navigation go on. The order of the tests matters: stored strings, same
// document, unsupported URLs, loads the program started, and last the question to the parent.
bool CTStageWebViewController::decideNavigation(const webkit::NavigationAction& action) {
  if (action.url.empty()) return true;
  if (m_tearDown || !m_parentStageWebView) return false;
  IosStageWebView* parent = m_parentStageWebView;
  // With no load in flight a new action begins, so what is left of the previous one is dropped.
  if (m_requestsFinishedCount == 0) {
    m_locationChangeDispatchedForLastRequestedURL = false;
    cancelInvalidCertificateDialog();
    clearTrustedServers();
  }
  const std::string& url = action.url;
  // History and reload back to a string's generated base URL: the string again.
  if (action.type == webkit::NavigationType::BackForward || action.type == webkit::NavigationType::Reload) {
    if (std::optional<std::string> text = getContentHTMLFromBaseURL(url)) {
      // Once this navigation is refused: a load started inside the decision would go with it.
      const std::string mimeType = getMimeTypeFromBaseURL(url).value_or("text/html");
      if (webView_) {
        // The closure holds copies of the URL and the text, which must outlast this call.
        // Tear-down and the parent are tested when it runs, because either may have changed by
        // then.
        webView_->runSoon([this, url, content = *text, mimeType] {
          if (!m_tearDown && m_parentStageWebView) m_parentStageWebView->loadStringWithBaseURL(url, content, mimeType);
        });
      }
      return false;
    }
  }
  bool sameDocument = false;
  if (classifyURL(url) != 2 && !m_lastRequestedURL.empty())
    sameDocument = textEqualsIgnoringCase(urlUpToFragment(url), urlUpToFragment(m_lastRequestedURL));
  if (!parent->stringLoad) m_lastRequestedURL = url;
  if (classifyURL(url) > 5) {
    parent->reportUnsupportedProtocol(url);
    return false;
  }
  // The flag serves one navigation: it is lowered here, and that load is not put to
  // dispatchLocationChanging.
  if (parent->programNavigation) {
    parent->programNavigation = false;
    return true;
  }
  if (sameDocument) return true;
  const bool prevented = parent->dispatchLocationChanging(url);
  // The dispatch may have torn the controller down or taken its parent away, so both are tested
  // again.
  if (m_tearDown || !m_parentStageWebView) return false;
  if (prevented) {
    // Left in place, the refused URL would make a second try look like the same document, and it
    // would pass without the question.
    m_lastRequestedURL.clear();
    return false;
  }
  checkWebViewLocationChange();
  return true;
}

void CTStageWebViewController::checkWebViewLocationChange() {
  if (!webView_ || !m_parentStageWebView) return;
  const std::string current = webView_->url();
  if (current.empty() || textEqualsIgnoringCase(current, m_webViewLocation)) return;
  // Stored before the dispatch, so that a nested call finds nothing new to report.
  m_webViewLocation = current;
  m_locationChangeDispatchedForLastRequestedURL = true;
  m_parentStageWebView->dispatchLocationChange();
}

void CTStageWebViewController::provisionalNavigationStarted() {
  if (m_tearDown) return;
  checkWebViewLocationChange();
  if (m_tearDown) return;
  incRequestsCount();
}

void CTStageWebViewController::navigationFinished() {
  if (m_tearDown) return;
  checkWebViewLocationChange();
  if (m_tearDown) return;
  decRequestsCount();
  // With two loads started, the first finish leaves 1 and reports nothing; the second reaches 0
  // and reports completion. The test is for exactly zero, so counts up and down have to match.
  if (m_requestsFinishedCount == 0 && m_parentStageWebView) m_parentStageWebView->dispatchComplete();
}

void CTStageWebViewController::navigationFailed(const webkit::LoadError& error) {
  if (m_tearDown) {
    // This destroys the controller, so nothing may follow but the return.
    cleanEverythingUp();
    return;
  }
  if (error.code == kWebLoadInterruptedByPolicy && textEqualsIgnoringCase(error.domain, "WebKitErrorDomain")) return;
  // A cancelled load counts as a failure only when the view still shows the URL last requested.
  // This return and the one above leave the counter alone.
  if (error.code == kWebLoadCancelled && !(webView_ && textEqualsIgnoringCase(webView_->url(), m_lastRequestedURL))) return;
  decRequestsCount();
  // Both ends belong to the range: -1202 can start the probe, while -1200 is reported as an
  // ordinary error.
  const bool certificate =
      error.domain == "NSURLErrorDomain" && error.code >= -1204 && error.code <= -1201;
  if (certificate && !m_processingInvalidCertificate) {
    // The flag and the error text are stored before the probe starts, because
    // startCertificateProbe may call probeFailed at once, which lowers the flag and reports that
    // text.
    m_processingInvalidCertificate = true;
    m_originalCertificateErrorNumber = error.code;
    m_originalCertificateErrorDescription = error.description;
    startCertificateProbe(error.failingUrl);
    return;
  }
  if (m_parentStageWebView) m_parentStageWebView->reportLoadError(error.description);
}

void CTStageWebViewController::clearTrustedServers() {
  // A later user action meets a refused certificate with the dialog again, as it did the first time: the
  // dialog's earlier showing does not let it through unasked.
  m_authVerified = false;
  if (m_listOfTrustedServers.empty()) return;
  m_listOfTrustedServers.clear();
  if (webView_) webView_->forgetTrustedHosts();
}

void CTStageWebViewController::startCertificateProbe(const std::string& url) {
  m_serverConnection.reset();
  if (webView_) m_serverConnection = webView_->probeServer(url, this);
  // No connection can be made to it: the probe has failed.
  if (!m_serverConnection) probeFailed(webkit::LoadError{});
}

bool CTStageWebViewController::probeCanAuthenticate(const std::string& host) {
  // Taken (and so refused) unless the user chose to trust the host meanwhile.
  return m_tearDown || !isHostTrusted(host);
}

// An answer reports no error; it ends the connection and lets a later certificate failure start a
// new probe.
void CTStageWebViewController::probeReceivedResponse() {
  if (m_tearDown) return;
  if (m_serverConnection) m_serverConnection->cancel();
  m_processingInvalidCertificate = false;
}

void CTStageWebViewController::probeFailed(const webkit::LoadError&) {
  if (m_tearDown) return;
  if (m_serverConnection) m_serverConnection->cancel();
  m_processingInvalidCertificate = false;
  if (m_parentStageWebView) m_parentStageWebView->reportLoadError(m_originalCertificateErrorDescription);
}

void CTStageWebViewController::serverTrustFailed(const std::string& host) {
  if (m_tearDown) return;
  m_serverAuthenticationHost = host;
  // The dialog is shown once for the trouble; the load fails with its certificate error.
  // (Marked first: a host's panel may answer before it returns.)
  if (!m_authVerified) {
    m_authVerified = true;
    displayInvalidCertificateAlert();
  }
}

void CTStageWebViewController::handleAuthenticationContinue() {
  if (m_tearDown) return;
  if (webView_) webView_->trustHost(m_serverAuthenticationHost);
  // The map has to follow the view's list: clearTrustedServers returns early when the map is empty
  // and then does not tell the view to forget.
  m_listOfTrustedServers[m_serverAuthenticationHost] = m_serverAuthenticationHost;
}

void CTStageWebViewController::displayInvalidCertificateAlert() {
  if (m_tearDown) return;
  const std::string message = std::string(kWebDialogApplication) + " can't verify the identity of \"" +
                              m_serverAuthenticationHost + "\". To access this content anyway, choose \"" +
                              kWebDialogContinue + "\" and retry last action.";
  // Raised before the call, because a press may arrive inside showDialog and lower it; raised
  // afterwards, it would claim a dialog that is already gone.
  m_invalidCertificateDialog = true;
  panels_->showDialog(this, kWebDialogTitle, message, kWebDialogCancel, kWebDialogContinue);
}

// Script alerts and the certificate dialog share this handler, and m_javaScriptAlert tells them
// apart. Button 0 lowers m_authVerified, so the next refused host brings the dialog up again.
void CTStageWebViewController::alertViewClickedButtonAtIndex(int32_t index) {
  if (m_javaScriptAlert) {
    m_javaScriptAlert = false;
    return;
  }
  if (m_tearDown) return;
  if (index != 0) {
    handleAuthenticationContinue();
    if (m_authVerified) {
      if (m_serverConnection) m_serverConnection->cancel();
      m_processingInvalidCertificate = false;
    }
  } else {
    handleAuthenticationCancel();
    m_authVerified = false;
  }
  m_invalidCertificateDialog = false;
}

void CTStageWebViewController::cancelInvalidCertificateDialog() {
  if (!m_invalidCertificateDialog) return;
  m_invalidCertificateDialog = false;
  panels_->dismissDialog(this);
  handleAuthenticationCancel();
}

std::string CTStageWebViewController::panelTitle() const {
  const std::string url = webView_ ? webView_->url() : std::string();
  return webSchemeOfUrl(url) + "://" + webHostOfUrl(url);
}

// The flag goes up before the panel is shown, since the press may come inside showAlert; set
// later, it would swallow the next press meant for the certificate dialog.
void CTStageWebViewController::scriptAlert(const std::string& message) {
  // The page goes on at once; the press is only noted.
  m_javaScriptAlert = true;
  panels_->showAlert(this, message);
}

bool CTStageWebViewController::scriptConfirm(const std::string& message) {
  return panels_->confirm(panelTitle(), message);
}

std::optional<std::string> CTStageWebViewController::scriptPrompt(const std::string& message,
                                                                  const std::string& defaultText) {
  return panels_->prompt(panelTitle(), message, defaultText);
}

}  // namespace qz::host
