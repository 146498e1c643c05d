// The page-out tool: one page-out, then the end.
#pragma once

namespace hibernate {

// Asks the kernel to page out what it can discard. Shows nothing; the exit code is 0.
int HibernateMain();

}  // namespace hibernate
