/*
 * Builds one HTML page and sets it as the default reply of an HTTPS peer, which runs on a
 * certificate made during construction. The page's bytes are the same for each request; its script
 * picks the language in the browser.
 */
#include "testpeers/banner_site.h"

namespace qpeer {
namespace {

// The page names the language its address asks for, as the publisher's pages are written in it.
std::string BannerPage() {
    // The std::string around the first piece makes + join text instead of working on pointers.
    // Query names are case-sensitive, so the script asks for both "lang" and "Lang"; "?Lang=de"
    // shows "Language: de", and no parameter shows "en".
    return std::string("<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
                       "html,body{margin:0;height:100%;background:#") +
           kBannerPageColour +
           ";color:#e8cf96;font-family:serif;overflow:hidden}"
           "main{padding:48px 56px}h1{margin:0 0 12px;font-size:44px;letter-spacing:3px}"
           "p{margin:8px 0;font-size:20px;color:#c9d3e6}"
           ".band{margin-top:36px;padding:18px 22px;border:1px solid #e8cf96;border-radius:6px;width:520px}"
           "</style></head><body><main><h1>Halvorn Vesped</h1>"
           "<p>The loopback banner of this run, served over HTTPS.</p>"
           "<div class='band'><p id='news'>News of the realm</p><p id='lang'></p></div>"
           "</main><script>"
           "var l=new URLSearchParams(location.search);"
           "document.getElementById('lang').textContent='Language: '+(l.get('lang')||l.get('Lang')||'en');"
           "</script></body></html>";
}

}  // namespace

// Members are initialised in the order of their declaration, so identity_ has to stay declared
// before peer_, which takes its file paths.
BannerSite::BannerSite(const std::string& folder)
    : identity_(MakeTestCertificate(folder)), peer_(identity_.certificatePath, identity_.keyPath) {
    peer_.ScriptDefault({200, {}, BannerPage(), "text/html; charset=utf-8"});
}

}  // namespace qpeer
