/* The module's version, for a host that checks what it was built against.
 * The build takes the project's version from here. */
#ifndef KAVRI_VERSION_H_
#define KAVRI_VERSION_H_

#define KAVRI_VERSION_MAJOR 0
#define KAVRI_VERSION_MINOR 1
#define KAVRI_VERSION_PATCH 0
#define KAVRI_VERSION "0.1.0"

/* One number that grows with every version: 10000 * major + 100 * minor +
 * patch. */
#define KAVRI_VERSION_NUMBER \
  (KAVRI_VERSION_MAJOR * 10000 + KAVRI_VERSION_MINOR * 100 + KAVRI_VERSION_PATCH)

#endif /* KAVRI_VERSION_H_ */
