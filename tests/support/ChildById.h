#pragma once
// Controls keep their dialog ids as object names ("id1002"), so tests find them by number.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QWidget>

namespace tovira::test {

// The child of `parent` named "id<id>", of type W; a failure of the test when there is none.
template <typename W = QWidget>
W* ChildById(const QObject* parent, int id) {
    W* child = parent->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(child, nullptr) << "no control " << id;
    return child;
}

}  // namespace tovira::test
