// The API description served at /openapi.yaml, maintained by hand beside the routes.
#include "app/http_server/http_server.h"

namespace vorn::http {

namespace {

// Keeps the YAML description of the interface as one compile-time text and turns it into the reply
// that serves it. The literal has bare line feeds; the first request for the text makes a CRLF
// copy, which then lives in a function-local static for the rest of the process. The handler
// copies that string into a fresh reply for each call. Data thus goes one way, from literal to
// converted string to reply body, and nothing changes the text once it is converted.
constexpr std::string_view kOpenapiText =
    R"yaml(# Vorn External Interface: the loopback HTTP interface of the Vorn desktop program.
openapi: 3.0.3
info:
  title: Vorn External Interface
  version: "1.0.0"
  description: >-
    The Vorn desktop program embeds this HTTP interface so that outside applications and
    scripts can read the documents of a library and propose changes to them. Every write is
    staged for review in the program and is not applied at once; row comments are the one
    additive exception. A caller on the loopback interface needs no credential (see
    `bearerAuth`). Every request must omit the `Origin` header and send a loopback `Host`
    header, or it is refused with `403`.
servers:
  - url: http://127.0.0.1:39847
    description: Local Vorn instance (the interface is bound to localhost only)
security:
  - bearerAuth: []
  - {}
paths:
  /libraries/{libraryId}:
    get:
      summary: Read library metadata
      description: >-
        Summary metadata of a library that the bearer token is authorised for. It lets a
        client confirm that a library id resolves and read the library's display name
        without knowing any document id.
      parameters:
        - $ref: "#/components/parameters/libraryId"
      responses:
        "200":
          description: The library
          content:
            application/json:
              schema:
                $ref: "#/components/schemas/LibrarySummary"
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
        "404":
          description: Library not found
  /libraries/{libraryId}/documents:
    get:
      summary: List documents in a library
      description: >-
        Enumerates the notes and lists directly in the shared library folder. Documents
        inside workbooks are not included. Each entry's `id` is the value to use as `docId`
        in the other operations.
      parameters:
        - $ref: "#/components/parameters/libraryId"
      responses:
        "200":
          description: The documents
          content:
            application/json:
              schema:
                type: array
                items:
                  $ref: "#/components/schemas/DocumentSummary"
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
  /libraries/{libraryId}/documents/{docId}:
    get:
      summary: Read a document
      description: >-
        Returns the current saved content of a note or list. The reply carries a weak
        `ETag`; a client may send it back as `If-None-Match` to get a bare `304` when the
        document is unchanged.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
        - name: If-None-Match
          in: header
          required: false
          description: An `ETag` from a previous read; a match returns `304`.
          schema:
            type: string
      responses:
        "200":
          description: The document
          headers:
            ETag:
              description: Weak validator (modified time + size).
              schema:
                type: string
          content:
            application/json:
              schema:
                $ref: "#/components/schemas/DocumentPayload"
        "304":
          description: The document is unchanged since the supplied ETag
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
        "404":
          description: Document not found
    put:
      summary: Propose a whole-document update
      description: >-
        Stages a full replacement of the document's content for review. It is not saved at
        once: the user must accept the change in the program first. Callers should read,
        merge and write back: GET the document first to keep the fields they do not mean to
        change (such as tags), then PUT the merged result.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
      requestBody:
        required: true
        content:
          application/json:
            schema:
              $ref: "#/components/schemas/DocumentPayload"
      responses:
        "202":
          description: Change staged for review (not yet applied)
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
  /libraries/{libraryId}/documents/{docId}/schema:
    get:
      summary: Read a list's column schema
      description: >-
        For lists only; notes get `400`. Schema files are addressed by the list's bare name,
        not its full path, so two lists with the same name in different folders share one
        schema file. This is a limitation of the storage underneath, not of this operation.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
      responses:
        "200":
          description: The list's JSON Schema
          content:
            application/json:
              schema:
                $ref: "#/components/schemas/TableJsonSchema"
        "400":
          description: The document is not a list
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
        "404":
          description: Document not found, or the list has no schema file yet
  /libraries/{libraryId}/documents/{docId}/views:
    get:
      summary: Read a list's saved views
      description: >-
        For lists only. A saved view carries a column layout, a sort and optionally a
        `filter`, the same shape that a synchronising client can compile and evaluate, so a
        connection can refer to an existing view instead of encoding an equal filter again.
        The answer is `null`, not `404`, when the document has no saved views, which is the
        common case.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
      responses:
        "200":
          description: The list's saved views, or null if it has none
          content:
            application/json:
              schema:
                $ref: "#/components/schemas/ListViews"
        "400":
          description: The document is not a list
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
        "404":
          description: Document not found
  /libraries/{libraryId}/documents/{docId}/metadata:
    get:
      summary: Read a list's metadata and attachments folder
      description: >-
        For lists only (`400` otherwise). Returns the list's identity, its `metadata`
        (`ListMetadata`, for example workflow settings; `{}` when it has none) and
        `attachmentsFolder`, the absolute folder where files made for this list belong: the
        list's own setting, or the library default `{library}/.vorn/Attachments`. The program
        accepts no uploads; a caller with access to the file system writes there itself.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
      responses:
        "200":
          description: The list's metadata
          content:
            application/json:
              schema:
                $ref: "#/components/schemas/ListInfo"
        "400":
          description: The document is not a list
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
        "404":
          description: Document not found
  /libraries/{libraryId}/documents/{docId}/rows:
    post:
      summary: Propose adding a row to a list
      description: >-
        List documents only. Stages a new row for review; the row does not appear in the
        list until it is accepted.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
      requestBody:
        required: true
        content:
          application/json:
            schema:
              $ref: "#/components/schemas/AddRowRequest"
      responses:
        "202":
          description: Row addition staged for review (not yet applied)
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
  /libraries/{libraryId}/documents/{docId}/rows/{rowId}:
    patch:
      summary: Propose updating a row
      description: Stages a field-level update to an existing row for in-app review.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
        - $ref: "#/components/parameters/rowId"
      requestBody:
        required: true
        content:
          application/json:
            schema:
              $ref: "#/components/schemas/UpdateRowRequest"
      responses:
        "202":
          description: Row update staged for review (not yet applied)
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
    delete:
      summary: Propose deleting a row
      description: Stages removal of a row for in-app review.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
        - $ref: "#/components/parameters/rowId"
      responses:
        "202":
          description: Row deletion staged for review (not yet applied)
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
  /libraries/{libraryId}/documents/{docId}/rows/{rowId}/comments:
    post:
      summary: Add a comment to a row
      description: >-
        Appends a top-level comment to the row's thread and returns it. The comment is
        written at once, not staged, because a comment only adds and is how an agent reports
        progress on a row. Comments exist only on documents inside a workbook, so `docId`
        must take the form `<workbook path>.vorn::<doc-id>`; a loose list gets `400`. The
        comment's `author` is the caller's participant name, or its `X-Vorn-Source` header for
        a key-less loopback caller. An encrypted workbook cannot be amended and gives `500`.
      parameters:
        - $ref: "#/components/parameters/libraryId"
        - $ref: "#/components/parameters/docId"
        - $ref: "#/components/parameters/rowId"
      requestBody:
        required: true
        content:
          application/json:
            schema:
              $ref: "#/components/schemas/AddCommentRequest"
      responses:
        "201":
          description: The stored comment
          content:
            application/json:
              schema:
                $ref: "#/components/schemas/Comment"
        "400":
          description: Empty content, or the document is not a workbook list
        "401":
          $ref: "#/components/responses/Unauthorized"
        "403":
          $ref: "#/components/responses/Forbidden"
        "404":
          description: Workbook, document or row not found
components:
  securitySchemes:
    bearerAuth:
      type: http
      scheme: bearer
      description: >-
        Optional for a caller on the loopback interface, which is every caller, since the
        server binds nowhere else. Writes are staged for review regardless, so a local process
        cannot change a document behind the user's back, and waiving the key lets the Claude
        Desktop connector be installed with no secret in its configuration. A key-less caller
        may name itself in an `X-Vorn-Source` header, which labels the changes it stages. A
        bearer token that is sent is validated: it is the access key minted when a participant
        is granted remote access to the target library in that library's settings dialog (not
        the participant's id, which is a public identifier), and the participant is credited
        with the change. Any binding beyond the loopback interface would require it.
  parameters:
    libraryId:
      name: libraryId
      in: path
      required: true
      description: The library's id, as assigned in Vorn's library registry.
      schema:
        type: string
    docId:
      name: docId
      in: path
      required: true
      description: >-
        The document's library-relative path including its extension, for example
        `Tasks.table.json` or `Projects/Roadmap.md`: the value that the document listing
        returns as `id`. A document in a folder must have each "/" percent-encoded as "%2F" so
        that it travels as one path segment. The easiest source is the document's context-menu
        command "Copy External Path" in the program, which copies a ready-to-use URL with the id
        already encoded.
      schema:
        type: string
    rowId:
      name: rowId
      in: path
      required: true
      schema:
        type: string
  responses:
    Unauthorized:
      description: Malformed Authorization header, or none from a non-loopback peer
    Forbidden:
      description: >-
        The bearer token is not authorised for this library, or the request carried an
        `Origin` header or a non-loopback `Host` (refused on every route, so that a web page
        cannot drive the server through the user's browser).
  schemas:
    LibrarySummary:
      type: object
      required:
        - id
        - name
        - kind
      properties:
        id:
          type: string
        name:
          type: string
        kind:
          type: string
          enum:
            - local
            - remote
    DocumentSummary:
      type: object
      required:
        - id
        - kind
        - name
        - path
      properties:
        id:
          type: string
          description: Use as `docId` in the other endpoints.
        kind:
          type: string
          enum:
            - note
            - list
            - form
            - workbook
            - folder
        name:
          type: string
        path:
          type: string
          description: Library-relative path (currently identical to `id`).
        updatedAt:
          type: string
          description: Unix epoch seconds, as a string.
    DocumentPayload:
      type: object
      required:
        - tags
        - rows
        - markdown
      properties:
        tags:
          type: array
          items:
            type: string
        metadata:
          type: object
          additionalProperties: true
          description: >-
            Generic metadata of a list; absent on a list that carries none and on notes. Its
            `kind` selects how the rest is read: "workflow" makes the list a tracked process
            with `start`, `due`, `complete`, `completedAt` and `waitingOn` (a participant id).
            A PUT replaces the whole document, so a request without this key clears it.
        rows:
          type: array
          items:
            type: object
            additionalProperties: true
          description: Populated for lists; empty for notes.
        markdown:
          type: string
          description: Populated for notes; empty for lists.
    AddRowRequest:
      type: object
      required:
        - fields
      properties:
        rowId:
          type: string
          description: Optional client-supplied row id; server generates one if omitted.
        fields:
          type: object
          additionalProperties: true
    UpdateRowRequest:
      type: object
      required:
        - fields
      properties:
        fields:
          type: object
          additionalProperties: true
          description: Only the fields present here are changed; others are left as-is.
    AddCommentRequest:
      type: object
      required:
        - content
      properties:
        content:
          type: string
          description: The comment text (Markdown). Must not be blank.
    Comment:
      type: object
      description: >-
        One comment, of the shape of the user interface's comments; `targetId` is the row it
        is attached to.
      required:
        - id
        - author
        - content
        - createdAt
      properties:
        id:
          type: string
        author:
          type: string
        content:
          type: string
        createdAt:
          type: string
          format: date-time
        targetId:
          type: string
        replies:
          type: array
          items:
            type: object
    ListInfo:
      type: object
      required:
        - id
        - name
        - kind
        - metadata
        - attachmentsFolder
      properties:
        id:
          type: string
        name:
          type: string
        kind:
          type: string
          enum:
            - list
        metadata:
          type: object
          additionalProperties: true
          description: The list's `ListMetadata`; `{}` when it has none.
        attachmentsFolder:
          type: string
          description: >-
            Absolute path of the folder for files made for this list: its own
            `metadata.attachmentsFolder`, or the library default.
    ListViews:
      type: object
      nullable: true
      description: >-
        The container of a list's saved views; null when the document has none.
      required:
        - version
        - defaultViewId
        - views
      properties:
        version:
          type: integer
          enum:
            - 1
        defaultViewId:
          type: string
        views:
          type: array
          items:
            $ref: "#/components/schemas/ListView"
    ListView:
      type: object
      required:
        - id
        - name
        - columns
      properties:
        id:
          type: string
        name:
          type: string
        columns:
          type: array
          items:
            type: object
        sort:
          type: array
          items:
            type: object
        filter:
          $ref: "#/components/schemas/ViewFilter"
        groupBy:
          type: string
        kind:
          type: string
          enum:
            - grid
            - calendar
            - crosstab
          description: How the view presents its rows. Absent means `grid`.
        calendar:
          type: object
          description: Settings for a view whose `kind` is `calendar`.
          required:
            - dateField
          properties:
            dateField:
              type: string
              description: Key of the date-typed field that places each record on the calendar.
            colorField:
              type: string
              description: Key of a single-select field whose option colors tint the events.
        crosstab:
          type: object
          description: Settings for a view whose `kind` is `crosstab`.
          required:
            - rowField
            - columnField
            - valueField
          properties:
            rowField:
              type: string
              description: Key of the field whose values become the rows.
            columnField:
              type: string
              description: Key of the field whose values become the columns.
            valueField:
              type: string
              description: Key of a number field aggregated where a row and column meet.
            fn:
              type: string
              enum:
                - sum
                - min
                - max
                - avg
              description: How cells and totals combine values. Absent means `sum`.
    ViewFilter:
      type: object
      required:
        - logic
        - conditions
      properties:
        logic:
          type: string
          enum:
            - and
            - or
        conditions:
          type: array
          items:
            type: object
            required:
              - field
              - operator
            properties:
              field:
                type: string
              operator:
                type: string
                enum:
                  - eq
                  - neq
                  - contains
                  - gt
                  - lt
                  - empty
                  - notEmpty
              value: {}
    TableJsonSchema:
      type: object
      description: The stored JSON Schema describing a list's columns.
      required:
        - $schema
        - title
        - type
        - properties
        - required
        - additionalProperties
      properties:
        $schema:
          type: string
        title:
          type: string
        type:
          type: string
          enum:
            - object
        properties:
          type: object
          additionalProperties: true
        required:
          type: array
          items:
            type: string
        additionalProperties:
          type: boolean
        primaryField:
          type: string
        detailField:
          type: string
        showRowNumbers:
          type: boolean
        showRowExpandColumn:
          type: boolean
)yaml";

// Puts a carriage return before each line feed and copies all other characters unchanged, in one
// pass. The input must have bare line feeds: "a\r\n" would come out as "a\r\r\n", so running the
// function on its own result doubles the carriage returns. The raw literal meets this condition,
// because a line end inside a raw string is a single '\n'. Empty input gives an empty string, and
// a text without line feeds comes back as an equal copy.
std::string with_crlf(std::string_view text) {
  // The result is built in a separate string because the input is a read-only view of a literal,
  // and because appending keeps the work linear. Inserting each '\r' into a copy in place would
  // move the whole remaining tail once per line.
  std::string out;
  // The result is longer than the input by one character per line feed. The extra twentieth covers
  // that as long as lines average at least 20 characters, their line feed included: 20,000
  // characters get room for 1,000 added ones, enough for 1,000 lines. This is only an estimate
  // that avoids regrowing the string while it is filled. With shorter lines the string reallocates
  // and the result is the same. The division rounds down, so a text under 20 characters gets no
  // extra room.
  out.reserve(text.size() + text.size() / 20);
  // Going byte by byte is sound for UTF-8 text too: the bytes of a multi-byte character are all
  // 0x80 or above, so none of them can be mistaken for '\n', and no carriage return can land in
  // the middle of a character.
  for (char c : text) {
    // The carriage return has to go in before the line feed is appended below; the other order
    // would give "\n\r", which is not a CRLF line end. For "a\nb" the loop appends 'a', then '\r'
    // and '\n', then 'b', so three characters become four.
    if (c == '\n') out += '\r';
    // Runs for the line feed as well, not only for the other characters: the test above adds to
    // the output and replaces nothing. Making this an else branch would drop the line feeds and
    // leave lone carriage returns.
    out += c;
  }
  // The string owns its characters and keeps no reference to the view passed in, so the caller may
  // store it for longer than the input lives.
  return out;
}

}  // namespace

// Gives the one converted copy by reference, so asking for the text costs no conversion and no
// allocation after the first call. The reference stays good until static objects are destroyed at
// program exit, so a caller may hold on to it while the server runs. Code that runs during or
// after that destruction must not use it. A caller that needs to alter the text has to copy it
// first, because all callers share this string.
const std::string& openapi_yaml() {
  // The conversion happens on the first call, not at program start, so a process that never asks
  // for the description does not pay for it. The language guarantees that the initialiser runs
  // once even when several threads arrive together: the others wait until the string is complete,
  // and afterwards they only read it, so no lock is needed here. If the allocation throws, the
  // static counts as not initialised and the next call tries again. The argument is a constexpr
  // view, so this does not depend on the initialisation order of other source files.
  static const std::string text = with_crlf(kOpenapiText);
  // Returning the static by reference is valid because it outlives the call. The same statement
  // with an ordinary local variable would leave the caller with a dangling reference.
  return text;
}

// Builds a complete 200 reply from the shared text alone. It takes no server state, path
// parameters, request context or body, so its answer is the same for every caller, and it does no
// authorisation of its own. For the same reason its signature differs from RouteHandler: it cannot
// be placed in a Route directly and needs a function with the four handler parameters around it.
// It has no failure reply; the one thing that can go wrong is an allocation, which leaves as an
// exception.
HttpReply handle_openapi_yaml() {
  // The values follow the declaration order of HttpReply: status, content type, body, extra header
  // fields. Reordering those members would break this line, and swapping the two adjacent strings
  // would still compile while sending the YAML as the content type. The body is a copy, since the
  // reply owns its text and may be moved or changed without touching the shared string. The
  // content type goes in its own member, not among the extra fields, because the reply head writes
  // the two separately; listing it in both would send it twice. The empty last member means that
  // no validator such as an ETag goes out with the description.
  return HttpReply{200, "application/yaml; charset=utf-8", openapi_yaml(), {}};
}

}  // namespace vorn::http
