/*
 * Gathers what stream hands over into a vector, copying both views into strings of its own; true
 * keeps the reading going to its end.
 */
#include "DeskSource.h"

bool DeskSource::find(const QString &first, const QString &last, const NameQuery &query,
                      std::vector<Found> *found, Failure *failure)
{
    return stream(
        first, last, query,
        [found](std::string_view name, std::string_view day) {
            found->push_back({std::string(name),
                              QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size()))});
            return true;
        },
        failure);
}
