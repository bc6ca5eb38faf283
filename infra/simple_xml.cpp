#include "infra/simple_xml.h"

#include <cstdio>
#include <cstring>

#include "infra/text_convert.h"
#include "platform/codepage.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; }

bool EndsWord(char16_t c) {
    return IsBlank(c) || c == u'"' || c == u'<' || c == u'/' || c == u'>' || c == u'=';
}

std::u16string Decimal(int value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// ---- nodes ----

CSimpleXmlNode::CSimpleXmlNode(std::u16string name) : name_(std::move(name)) {}
CSimpleXmlNode::~CSimpleXmlNode() = default;

std::u16string CSimpleXmlNode::GetName() const { return name_; }

std::u16string CSimpleXmlNode::GetPath() const {
    return parent_ ? parent_->GetPath() + u"." + GetName() : GetName();
}

std::u16string CSimpleXmlNode::GetText() const {
    std::u16string text;
    for (const auto& piece : textPieces_) {
        if (const auto* run = std::get_if<std::u16string>(&piece)) text += *run;
        else text += std::get<const CSimpleXmlNode*>(piece)->GetText();
    }
    return text;
}

const std::u16string& CSimpleXmlNode::GetAttribute(std::u16string_view name) const {
    static const std::u16string kEmpty;
    for (const auto& a : attributes_)
        if (a->name == name) return a->value;
    return kEmpty;
}

CSimpleXmlNode* CSimpleXmlNode::FindChild(std::u16string_view name) const {
    for (const auto& c : children_)
        if (c->GetName() == name) return c.get();
    return nullptr;
}

void CSimpleXmlNode::AddChild(CSimpleXmlNode* node) {
    if (!node) return;
    node->parent_ = this;
    textPieces_.emplace_back(static_cast<const CSimpleXmlNode*>(node));
    children_.emplace_back(node);
}

void CSimpleXmlNode::AddAttribute(SimpleXmlAttribute* attribute) {
    if (attribute) attributes_.emplace_back(attribute);
}

CSimpleXmlNode* CSimpleXmlNode::ChildAt(int index) const {
    if (index < 0 || index >= GetChildCount())
        throw CSimpleXmlException(GetPath() + u"[" + Decimal(index) + u"] is out of index!");
    return children_[static_cast<std::size_t>(index)].get();
}

CSimpleXmlNode* CSimpleXmlNode::Child(std::u16string_view name) const {
    CSimpleXmlNode* found = FindChild(name);
    if (!found) throw CSimpleXmlException(GetPath() + u"." + std::u16string(name) + u" not exist!");
    return found;
}

void CSimpleXmlNode::AppendText(std::u16string_view text) {
    // Ancestors read this node's text through their child piece, so the run reaches them too.
    if (!textPieces_.empty())
        if (auto* run = std::get_if<std::u16string>(&textPieces_.back())) {
            run->append(text);
            return;
        }
    textPieces_.emplace_back(std::u16string(text));
}

void CSimpleXmlNode::WriteOut(std::u16string_view text) {
    std::string narrow = plat::Utf16ToCodePage(plat::kCpAcp, text).value_or(std::string());
    std::fwrite(narrow.data(), 1, narrow.size(), stdout);
}

void CSimpleXmlNode::WriteTabs(int count) {
    for (int i = 0; i < count; ++i) std::fputc('\t', stdout);
}

void CSimpleXmlNode::Dump(int indent) const {
    WriteTabs(indent);
    WriteOut(u"<");
    WriteOut(GetName());
    for (const auto& a : attributes_) WriteOut(u" " + a->name + u"=\"" + a->value + u"\"");
    WriteOut(u">\n");
    WriteTabs(indent);
    WriteOut(GetText() + u"\n");
    for (const auto& c : children_) c->Dump(indent + 1);
    WriteTabs(indent);
    WriteOut(u"</");
    WriteOut(GetName());
    WriteOut(u">\n");
}

std::u16string CBqamlNode::GetName() const { return nameValue_.empty() ? GetTagName() : nameValue_; }

std::u16string CBqamlNode::GetText() const { return valueValue_; }

void CBqamlNode::AddAttribute(SimpleXmlAttribute* attribute) {
    std::unique_ptr<SimpleXmlAttribute> owned(attribute);
    if (!owned) return;
    if (owned->name == u"name") nameValue_ = std::move(owned->value);
    else if (owned->name == u"value") valueValue_ = std::move(owned->value);
}

void CBqamlNode::Dump(int indent) const {
    WriteTabs(indent);
    WriteOut(u"<");
    WriteOut(GetTagName());
    if (!nameValue_.empty()) WriteOut(u" name=\"" + nameValue_ + u"\" value=\"" + valueValue_ + u"\"");
    if (GetChildCount() == 0) {
        WriteOut(u"/>\n");
        return;
    }
    WriteOut(u">\n");
    for (int i = 0; i < GetChildCount(); ++i) ChildAt(i)->Dump(indent + 1);
    WriteTabs(indent);
    WriteOut(u"</");
    WriteOut(GetTagName());
    WriteOut(u">\n");
}

// ---- parser ----

CSimpleXmlParser::CSimpleXmlParser() = default;
CSimpleXmlParser::~CSimpleXmlParser() = default;

CSimpleXmlNode* CSimpleXmlParser::CreateNode(std::u16string name) { return new CSimpleXmlNode(std::move(name)); }
CSimpleXmlNode* CBqamlParser::CreateNode(std::u16string name) { return new CBqamlNode(std::move(name)); }

std::u16string CSimpleXmlParser::NextToken(std::size_t& pos) const {
    const std::u16string& t = text_;
    const std::size_t n = t.size();
    for (;;) {
        while (pos < n && IsBlank(t[pos])) ++pos;
        if (pos >= n) return {};
        char16_t c = t[pos];
        char16_t next = pos + 1 < n ? t[pos + 1] : u'\0';
        if (c == u'<') {
            if (next == u'/') return pos += 2, u"</";
            if (next == u'?') return pos += 2, u"<?";
            if (next == u'!' && pos + 3 < n && t[pos + 2] == u'-' && t[pos + 3] == u'-') {
                std::size_t end = t.find(u"-->", pos);
                if (end == std::u16string::npos) return {};
                pos = end + 3;
                continue;  // comments are skipped
            }
            return pos += 1, u"<";
        }
        if (c == u'/') return next == u'>' ? (pos += 2, u"/>") : u"";
        if (c == u'?' && next == u'>') return pos += 2, u"?>";
        if (c == u'>') return pos += 1, u">";
        if (c == u'=') return pos += 1, u"=";
        if (c == u'"') {
            std::size_t close = t.find(u'"', pos + 1);
            if (close == std::u16string::npos) {
                pos = n;
                return {};
            }
            std::u16string_view quoted(t.data() + pos, close + 1 - pos);
            pos = close + 1;
            return DecodeXmlEntities(quoted);
        }
        std::size_t start = pos;
        while (pos < n && !EndsWord(t[pos])) ++pos;
        return t.substr(start, pos - start);
    }
}

SimpleXmlAttribute* CSimpleXmlParser::ParseAttribute(std::size_t& pos) const {
    std::u16string name = NextToken(pos);
    if (NextToken(pos) != u"=") return nullptr;
    std::u16string quoted = NextToken(pos);
    if (quoted.size() < 2 || quoted.front() != u'"' || quoted.back() != u'"') return nullptr;
    return new SimpleXmlAttribute{std::move(name), quoted.substr(1, quoted.size() - 2)};
}

CSimpleXmlNode* CSimpleXmlParser::ParseElement(std::size_t& pos, int depth) {
    std::size_t start = pos;
    if (NextToken(pos) != u"<") {
        pos = start;
        return nullptr;
    }
    if (depth >= kXmlMaxDepth) {
        tooDeep_ = true;
        return nullptr;
    }
    std::unique_ptr<CSimpleXmlNode> node(CreateNode(NextToken(pos)));
    const std::u16string tag = node->GetTagName();

    for (;;) {
        std::size_t mark = pos;
        std::u16string token = NextToken(pos);
        if (token.empty()) return nullptr;
        if (token == u">") break;
        if (token == u"/>") return node.release();
        pos = mark;
        node->AddAttribute(ParseAttribute(pos));
    }

    for (;;) {
        std::size_t mark = pos;
        std::u16string token = NextToken(pos);
        if (token == u"<") {
            pos = mark;
            CSimpleXmlNode* child = ParseElement(pos, depth + 1);
            if (tooDeep_) {
                delete child;
                return nullptr;
            }
            node->AddChild(child);  // a failed child is null and dropped; reading goes on
            continue;
        }
        if (token == u"</") {
            pos = mark;
            if (NextToken(pos) == u"</" && NextToken(pos) == tag && NextToken(pos) == u">") return node.release();
            return nullptr;
        }
        std::size_t lt = text_.find(u'<', mark);
        if (lt == std::u16string::npos) return nullptr;
        std::size_t firstVisible = mark;
        while (firstVisible < lt && IsBlank(text_[firstVisible])) ++firstVisible;
        if (firstVisible == lt) {
            // Nothing but blanks before a "<" that was not a child or a close: a comment (skipped),
            // or "<?", "<!" and the like (the element fails rather than spin on it).
            if (text_.compare(lt, 4, u"<!--") != 0) return nullptr;
            std::size_t end = text_.find(u"-->", lt);
            if (end == std::u16string::npos) return nullptr;
            pos = end + 3;
            continue;
        }
        node->AppendText(DecodeXmlEntities(std::u16string_view(text_).substr(mark, lt - mark)));
        pos = lt;
    }
}

bool CSimpleXmlParser::Parse(const void* text, std::size_t bytes, bool wide) {
    root_.reset();
    tooDeep_ = false;
    std::string narrow;
    if (wide) {
        text_.resize(bytes / sizeof(char16_t));
        if (!text_.empty()) std::memcpy(text_.data(), text, text_.size() * sizeof(char16_t));
    } else {
        if (bytes > 0) narrow.assign(static_cast<const char*>(text), bytes);
        narrow.resize(std::strlen(narrow.c_str()));
        text_ = plat::CodePageToUtf16(plat::kCpAcp, narrow).value_or(std::u16string());
    }
    text_.resize(std::u16string_view(text_.c_str()).size());  // the text ends at its first zero

    std::size_t pos = 0;
    std::size_t mark = pos;
    std::u16string token = NextToken(pos);
    bool utf8 = false;
    if (token == u"<?") {
        for (;;) {
            token = NextToken(pos);
            if (token.empty()) return false;
            if (token == u"?>") break;
            if (token == u"\"utf-8\"") utf8 = true;
        }
    } else if (token == u"<") {
        pos = mark;
    } else {
        return false;
    }
    if (utf8 && !wide) {
        text_ = Utf8ToWide(std::string_view(narrow));
        std::size_t gt = text_.find(u'>');
        if (gt == std::u16string::npos) return false;
        pos = gt + 1;
    }

    std::unique_ptr<CSimpleXmlNode> root(ParseElement(pos, 0));
    if (!root || tooDeep_) return false;
    root_ = std::move(root);
    return true;
}
