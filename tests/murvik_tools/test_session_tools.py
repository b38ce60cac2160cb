"""The selection, the plan, mid-turn messages, escalation, references and memory notes."""
import unittest

import murvik

from _fixture import RUN, TINT, Rooted, artifact, session


def run(name, tool_input, s=None):
    return murvik.run_index_tool(murvik.CodeIndex(artifact()), name, tool_input, session=s)


class Selection(unittest.TestCase):
    def test_selected_and_unresolved(self):
        s = session()
        r = run("set_selection", {"names": ["run", "tint", RUN, "src/", "nothing"]}, s)
        self.assertEqual(r, {"selected": [RUN, TINT], "unresolved": [RUN, "src/", "nothing"],
                             "note": "unresolved names were skipped (no single match); the rest "
                                     "are now selected for the user"})
        self.assertEqual(s.pending_selection, [RUN, TINT])
        self.assertEqual(run("set_selection", {"names": ["tint"]}), {"selected": [TINT]})
        names = ["nothing"] * 30 + ["run"] * 5
        self.assertEqual(run("set_selection", {"names": names}, s)["selected"], [])
        self.assertEqual(run("set_selection", {"names": None}, s), {"selected": []})
        self.assertEqual(s.pending_selection, [])


class Plan(unittest.TestCase):
    def test_entries_are_repaired_or_dropped(self):
        s = session()
        steps = [{"step": " read ", "status": "done"}, {"step": "edit", "status": "Done"},
                 {"step": "", "status": "done"}, "not a map", {"status": "pending"},
                 {"step": 7}]
        r = run("update_plan", {"steps": steps}, s)
        self.assertEqual(r["plan"], [{"step": "read", "status": "done"},
                                     {"step": "edit", "status": "pending"},
                                     {"step": "7", "status": "pending"}])
        self.assertEqual(r["note"], "1/3 done -- checklist updated and shown to the user live")
        self.assertIs(type(s.plan), list)
        self.assertEqual(s.plan, r["plan"])
        r = run("update_plan", {"steps": [{"step": str(i)} for i in range(45)]}, s)
        self.assertEqual(len(s.plan), 40)
        self.assertEqual(run("update_plan", {"steps": []}, s)["note"],
                         "0/0 done -- checklist updated and shown to the user live")
        self.assertEqual(s.plan, [])


class Conversation(unittest.TestCase):
    def test_in_flight_message(self):
        s = session()
        self.assertEqual(run("in_flight_message", {"message": "  \n "}, s),
                         {"error": "empty message -- nothing shown"})
        self.assertEqual(run("in_flight_message", {"message": " found it "}, s),
                         {"note": "shown to the user"})
        self.assertEqual(run("in_flight_message", {"message": "no session"}),
                         {"note": "shown to the user"})
        self.assertEqual(s.narration, ["found it"])

    def test_upgrade_to_pro_hands_back_the_receipt(self):
        s = session()
        self.assertEqual(run("upgrade_to_pro", {}, s), {"escalated": True, "reason": ""})
        run("upgrade_to_pro", {"reason": "  stuck on a cycle "}, s)
        self.assertEqual(s.escalations, ["", "stuck on a cycle"])

    def test_read_reference(self):
        r = run("read_reference", {"topic": " Markup "})
        self.assertEqual(r, {"topic": "markup", "text": murvik.REFERENCE_TOPICS["markup"]})
        self.assertEqual(run("read_reference", {"topic": "layout"}),
                         {"error": "no such reference topic 'layout'",
                          "available": ["artifact", "languages", "markup", "uids"]})
        self.assertEqual(list(murvik.REFERENCE_TOPICS), ["artifact", "uids", "languages", "markup"])
        for text in murvik.REFERENCE_TOPICS.values():
            self.assertGreater(len(text), 2000)


class Memory(Rooted, unittest.TestCase):
    def test_notes_round_trip_through_the_memory_module(self):
        saved = murvik.run_index_tool(self.index, "remember",
                                      {"name": "Retry rule", "description": "why we retry",
                                       "body": "because"})
        self.assertNotIn("error", saved)
        got = murvik.run_index_tool(self.index, "recall", {"name": "Retry rule"})
        self.assertIn("because", str(got))
        self.assertIn("finding", str(got))
        murvik.run_index_tool(self.index, "forget", {"name": "Retry rule"})
        self.assertIn("error", murvik.run_index_tool(self.index, "recall", {"name": "Retry rule"}))


if __name__ == "__main__":
    unittest.main()
