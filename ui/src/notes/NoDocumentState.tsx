// What the document area shows when no document is open.
export function NoDocumentState() {
  return (
    <section className="empty-state">
      <h2>No file selected</h2>
      <p>Create or select a note or list from the Files view.</p>
    </section>
  );
}
