#pragma once

#include <QString>

#include <map>
#include <string>
#include <utility>
#include <vector>

// A page of names counted, sorted and paged by a server of names (the
// archive's), a value of its own so that a reader of pages (the desk's
// sources) needs to know no server: the names that read as their bytes are
// counted there by TLD and label length (plainCounts, keyed by the pair) and
// their rows come in order from plainFrom on; the few that read otherwise
// (apart) come whole, matched, in record order, for the reader to count,
// sort and merge in.
struct ServerPage {
    struct Row {
        std::string name;
        QString day;
        qint64 position = 0;
    };
    std::map<std::pair<std::string, int>, qint64> plainCounts;
    qint64 plainTotal = 0;
    qint64 plainFrom = 0; // the place of the first of plain among all
    std::vector<Row> plain;
    std::vector<Row> apart;
};
