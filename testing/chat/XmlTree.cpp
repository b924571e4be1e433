/*
 * Parses both documents into small Element trees and walks them side by side. The walk stops at
 * the first difference and describes it with the path that leads there. Text is gathered per
 * element, so where it stood between the children is not compared.
 */
#include "chat/XmlTree.h"

#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <vector>

namespace lumo::testing {

namespace {

struct Element {
    // The resolved namespace address, so two documents that use different prefixes for it still
    // match.
    QString ns;
    QString name;
    // Keyed by the name as written, prefix included. The map sorts the keys, which makes the
    // attribute order irrelevant.
    std::map<QString, QString> attributes;
    QString text;
    std::vector<std::unique_ptr<Element>> children;
};

// Returns null and sets error when the reader fails, even if part of the tree was already built.
std::unique_ptr<Element> parse(const std::string& xml, QString& error)
{
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    std::unique_ptr<Element> root;
    // The open elements, outermost first. The pointers stay good while children vectors grow,
    // because each Element lives in its own allocation and only the owning pointer moves.
    std::vector<Element*> stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto e = std::make_unique<Element>();
            e->ns = reader.namespaceUri().toString();
            e->name = reader.name().toString();
            for (const auto& a : reader.attributes())
                e->attributes[a.qualifiedName().toString()] = a.value().toString();
            Element* raw = e.get();
            if (stack.empty())
                root = std::move(e);
            else
                stack.back()->children.push_back(std::move(e));
            stack.push_back(raw);
        } else if (reader.isEndElement()) {
            stack.pop_back();
        } else if (reader.isCharacters() && !stack.empty()) {
            // Appends, since the text of one element may arrive in several pieces, for instance
            // around a child.
            stack.back()->text += reader.text().toString();
        }
    }
    if (reader.hasError()) {
        error =
            reader.errorString() + QString(" at line %1 column %2").arg(reader.lineNumber()).arg(reader.columnNumber());
        return nullptr;
    }
    return root;
}

// Returns an empty text for equal trees. For <a><b/></a> against <a><c/></a> the result begins
// "/a/c: element {}b expected", as the path uses the actual names.
std::string compare(const Element& a, const Element& b, const std::string& path)
{
    const std::string here = path + "/" + b.name.toStdString();
    if (a.name != b.name || a.ns != b.ns)
        return here + ": element {" + a.ns.toStdString() + "}" + a.name.toStdString() + " expected, got {" +
               b.ns.toStdString() + "}" + b.name.toStdString();
    if (a.attributes != b.attributes) {
        std::string d = here + ": attributes differ; expected";
        for (const auto& kv : a.attributes)
            d += " " + kv.first.toStdString() + "=\"" + kv.second.toStdString() + "\"";
        d += "; got";
        for (const auto& kv : b.attributes)
            d += " " + kv.first.toStdString() + "=\"" + kv.second.toStdString() + "\"";
        return d;
    }
    // Blank text counts as layout only in an element with children. In a leaf it is content, so
    // <a> </a> and <a></a> differ.
    const bool layoutA = !a.children.empty() && a.text.trimmed().isEmpty();
    const bool layoutB = !b.children.empty() && b.text.trimmed().isEmpty();
    if (!(layoutA && layoutB) && a.text != b.text)
        return here + ": text \"" + a.text.toStdString() + "\" expected, got \"" + b.text.toStdString() + "\"";
    // Checked before the loop, which indexes both lists by the length of the first.
    if (a.children.size() != b.children.size())
        return here + ": " + std::to_string(a.children.size()) + " children expected, got " +
               std::to_string(b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i) {
        std::string d = compare(*a.children[i], *b.children[i], here);
        if (!d.empty())
            return d;
    }
    return std::string();
}

}  // namespace

std::string xmlTreeDiff(const std::string& expected, const std::string& actual)
{
    QString error;
    auto a = parse(expected, error);
    if (!a)
        return "expected XML does not parse: " + error.toStdString();
    auto b = parse(actual, error);
    if (!b)
        return "actual XML does not parse: " + error.toStdString() + "\n" + actual;
    std::string d = compare(*a, *b, "");
    return d.empty() ? d : d + "\nactual: " + actual;
}

}  // namespace lumo::testing
