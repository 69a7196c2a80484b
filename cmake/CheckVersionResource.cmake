# Checks that a Windows binary carries its version resource: the product
# name, the version, the company and the copyright, among the resource's
# UTF-16 texts.
cmake_policy(VERSION 3.25)
# Only plain texts: a stray '[' among the others would stop the list from
# splitting.
file(STRINGS "${BINARY}" texts ENCODING UTF-16LE REGEX "^[A-Za-z0-9 ._()-]+$")
foreach(expected "ProductName" "kavri-storage" "ProductVersion" "${VERSION}" "FileDescription"
    "CompanyName" "The kavri-storage developers" "LegalCopyright"
    "Copyright (c) 2026 The kavri-storage developers. MIT License")
  if(NOT expected IN_LIST texts)
    message(FATAL_ERROR "${BINARY}: no '${expected}' in its version resource")
  endif()
endforeach()
message(STATUS "${BINARY}: kavri-storage ${VERSION}")
