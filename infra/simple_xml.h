// A small XML reader for web-service replies and configuration files: elements, attributes in double
// quotes, text, comments and a leading declaration. No DTD, CDATA, namespaces or single-quoted
// attributes. Character entities are decoded in attribute values and text only.
//
// Input ends at the end of the given buffer or at its first zero unit, whichever comes first.
// Malformed markup never throws: the element it breaks is dropped (a broken root fails the parse).
// Elements nest at most kXmlMaxDepth deep; a deeper document fails as a whole, so hostile input
// cannot exhaust the stack.
//
// An element's text is its own text runs and its children's texts, in document order. It is put
// together when asked for, so a deep tree does not keep a copy of its text at every level.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

inline constexpr int kXmlMaxDepth = 256;

class CSimpleXmlException {
public:
    explicit CSimpleXmlException(std::u16string message) : message_(std::move(message)) {}
    const std::u16string& GetMessage() const { return message_; }

private:
    std::u16string message_;
};

struct SimpleXmlAttribute {
    std::u16string name;
    std::u16string value;
};

class CSimpleXmlNode {
public:
    explicit CSimpleXmlNode(std::u16string name);
    virtual ~CSimpleXmlNode();
    CSimpleXmlNode(const CSimpleXmlNode&) = delete;
    CSimpleXmlNode& operator=(const CSimpleXmlNode&) = delete;

    // Writes the subtree to standard output, names and values in the ANSI code page.
    virtual void Dump(int indent) const;
    virtual std::u16string GetName() const;
    // The parent's path and this name, joined by ".".
    virtual std::u16string GetPath() const;
    virtual std::u16string GetText() const;
    // The first attribute of that name (exact); a shared empty text when there is none.
    virtual const std::u16string& GetAttribute(std::u16string_view name) const;
    // The first child whose GetName is `name` (exact), or null.
    virtual CSimpleXmlNode* FindChild(std::u16string_view name) const;
    // Both take ownership; null is ignored.
    virtual void AddChild(CSimpleXmlNode* node);
    virtual void AddAttribute(SimpleXmlAttribute* attribute);
    // Throw CSimpleXmlException when there is no such child.
    virtual CSimpleXmlNode* ChildAt(int index) const;
    virtual CSimpleXmlNode* Child(std::u16string_view name) const;

    int GetChildCount() const { return static_cast<int>(children_.size()); }
    void AppendText(std::u16string_view text);
    const std::u16string& GetTagName() const { return name_; }
    CSimpleXmlNode* GetParent() const { return parent_; }
    const std::vector<std::unique_ptr<SimpleXmlAttribute>>& GetAttributes() const { return attributes_; }

protected:
    static void WriteOut(std::u16string_view text);
    static void WriteTabs(int count);

private:
    std::u16string name_;
    std::vector<std::unique_ptr<CSimpleXmlNode>> children_;
    std::vector<std::unique_ptr<SimpleXmlAttribute>> attributes_;
    CSimpleXmlNode* parent_ = nullptr;
    // The text in document order: own runs and children (whose texts are read when asked for).
    std::vector<std::variant<std::u16string, const CSimpleXmlNode*>> textPieces_;
};

class CSimpleXmlParser {
public:
    CSimpleXmlParser();
    virtual ~CSimpleXmlParser();
    CSimpleXmlParser(const CSimpleXmlParser&) = delete;
    CSimpleXmlParser& operator=(const CSimpleXmlParser&) = delete;

    virtual CSimpleXmlNode* CreateNode(std::u16string name);

    // `bytes` bytes at `text`: UTF-16 units when `wide`, else narrow text in the ANSI code page (or
    // UTF-8 when the declaration says "utf-8"). True when a root element was read.
    bool Parse(const void* text, std::size_t bytes, bool wide);
    bool Parse(std::string_view narrow) { return Parse(narrow.data(), narrow.size(), false); }
    bool Parse(std::u16string_view wide) { return Parse(wide.data(), wide.size() * sizeof(char16_t), true); }

    // Owned by the parser until the next Parse.
    CSimpleXmlNode* GetRoot() const { return root_.get(); }

private:
    std::u16string NextToken(std::size_t& pos) const;
    SimpleXmlAttribute* ParseAttribute(std::size_t& pos) const;
    CSimpleXmlNode* ParseElement(std::size_t& pos, int depth);

    std::unique_ptr<CSimpleXmlNode> root_;
    std::u16string text_;
    bool tooDeep_ = false;
};

// Elements that carry their meaning in a "name" and a "value" attribute: the name addresses the
// node (paths like "r.Result"), the value is its text, and every other attribute is dropped.
class CBqamlNode : public CSimpleXmlNode {
public:
    using CSimpleXmlNode::CSimpleXmlNode;
    void Dump(int indent) const override;
    std::u16string GetName() const override;
    std::u16string GetText() const override;
    void AddAttribute(SimpleXmlAttribute* attribute) override;

private:
    std::u16string nameValue_;
    std::u16string valueValue_;
};

class CBqamlParser : public CSimpleXmlParser {
public:
    CSimpleXmlNode* CreateNode(std::u16string name) override;
};
