#pragma once
// The platform's text summarizer: it cuts a text into paragraphs (its non-blank lines) and
// sentences (Unicode sentence boundaries, ICU), weighs each by how often its words occur in the
// whole text, and hands out the best ones whole, in text order.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct SKSummary {
    struct Piece {
        QString text;
        double weight = 0;
    };
    std::vector<Piece> paragraphs;
    std::vector<Piece> sentences;
};

using SKSummaryRef = std::shared_ptr<const SKSummary>;

// Null for an empty text.
SKSummaryRef SKSummaryCreateWithString(const QString& text);
qint64 SKSummaryGetParagraphCount(const SKSummaryRef& summary);
qint64 SKSummaryGetSentenceCount(const SKSummaryRef& summary);
// The n best paragraphs joined by "\n" / sentences joined by a space; empty for n <= 0.
QString SKSummaryCopyParagraphSummaryString(const SKSummaryRef& summary, qint64 n);
QString SKSummaryCopySentenceSummaryString(const SKSummaryRef& summary, qint64 n);
